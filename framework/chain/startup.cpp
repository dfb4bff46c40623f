// SPDX-License-Identifier: MIT
#include "framework/chain/startup.h"

#include <cstring>

#include "framework/field/editor.h"
#include "framework/help/helpwin.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/settings.h"
#include "platform/terminal.h"
#include "platform/visible.h"

#ifndef QLOG_VERSION
// Used when the build does not define the version.
#define QLOG_VERSION "unknown"
#endif

namespace control {

namespace {

void usage(const ScreenProgram& p, std::FILE* to) {
  platform::say(to, "Usage: %s [--help | --version]\n", p.name);
  // The program's own lines, as they are.
  std::fputs(p.about, to);
  std::fputc('\n', to);
}

}  // namespace

// Only a lone option is answered with 0: "--help x" has argc 3, passes every test for a known
// option and ends as an error with the usage.
int answer_arguments(int argc, char** argv, const ScreenProgram& p, std::FILE* out,
                     std::FILE* err) {
  if (argc < 2) return -1;
  const char* arg = argv[1];
  if (argc == 2 && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
    usage(p, out);
    return 0;
  }
  if (argc == 2 && std::strcmp(arg, "--version") == 0) {
    platform::say(out, "%s %s\n", p.name, QLOG_VERSION);
    return 0;
  }
  // What `logbook --settings` shows: the settings every program reads.
  if (argc == 2 && std::strcmp(arg, "--settings") == 0) {
    platform::print_settings(out);
    return 0;
  }
  if (argc > 2)
    platform::say(err, "%s: takes at most one option\n", p.name);
  else
    platform::say(err, "%s: unknown option '%s'\n", p.name, arg);
  usage(p, err);
  return 2;
}

int screen_main(int argc, char** argv, const ScreenProgram& program, void (*run)()) {
  // Answered before the terminal is installed, so that the output goes to plain stdout and stderr.
  // Both 0 and 2 end the program here; only -1 goes on.
  int answered = answer_arguments(argc, argv, program, stdout, stderr);
  if (answered >= 0) return answered;
  // Both must be in place before run(), whose screen and program chaining reach them through
  // platform::terminal() and platform::os().
  platform::install_terminal(&platform::real_terminal());
  platform::install_os(&platform::real_os());
  run();
  return 0;
}

// The window comes before the attribute table: opening it starts the video, and colour_mode() is
// asked only after that to choose between the two tables.
void start_screen(const ScreenProgram& program) {
  field::insert_mode() = 0;
  help::set_help_file(program.help_file);
  screen::open_window(1, 1, screen::kWindowLines, screen::kScreenColumns);
  help::set_editor_name(help::kDefaultEditor);
  screen::set_attr_table(screen::colour_mode() ? program.colour_attrs : program.mono_attrs);
}

}  // namespace control
