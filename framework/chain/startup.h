// SPDX-License-Identifier: MIT
// The start of a screen program: its command line (--help, --version), the
// terminal and processes it runs on, and the framework's first settings.
#pragma once
#include <cstdint>
#include <cstdio>

namespace control {

// What a screen program brings to its start.
struct ScreenProgram {
  const char* name;             // as the operator types it
  const char* about;            // one line: what the program is
  const char* help_file;        // its help file, "logedit.hlp"
  const uint8_t* colour_attrs;  // its 16-slot attribute tables
  const uint8_t* mono_attrs;
};

// Answers the command line without opening a screen: --help (or -h),
// --version and --settings (every setting and where it came from) on out
// with 0, anything else with the usage on err and 2.
// Returns -1 when there are no arguments and the program is to run.
int answer_arguments(int argc, char** argv, const ScreenProgram& program, std::FILE* out,
                     std::FILE* err);

// main() of a screen program: the arguments answered, or the real terminal
// and processes installed and run() started.
int screen_main(int argc, char** argv, const ScreenProgram& program, void (*run)());

// Overwrite mode, the help file, the first window of the screen (which starts
// the video), the default help editor and the program's attribute table.
void start_screen(const ScreenProgram& program);

}  // namespace control
