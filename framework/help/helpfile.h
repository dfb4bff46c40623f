// SPDX-License-Identifier: MIT
// Help file (entries of a 40-byte ASCII header and a text ending in a form
// feed) and its index of 6-byte records; rebuild, extend, compaction, and
// the scratch file handed to the editor. Format: docs/helpfile.md.
#pragma once
#include <cstdint>

#include "framework/screen/window.h"

namespace help {

// A help window's setup: its frame, then the text's slot and tab width.
struct HelpSetup : screen::Frame {
  int16_t text_attr;
  int16_t spare, tab_width;
};

struct HelpIndex {
  int32_t offset;
  int16_t length;
};

constexpr int kHelpTextMax = 8191;
extern const HelpSetup kDefaultSetup;

// Tests: called before each file call of a compaction ("open", "write",
// "fsync", "rename", "close", ...); it may end the process there.
using FaultHook = void (*)(const char* call);

struct HelpFileState {
  int help_handle = -1, index_handle = -1;
  FaultHook fault_hook = nullptr;
  char base[16] = {};
  int current_number = 0;
  HelpIndex current{};
  int16_t edit_counter = 0;
  HelpSetup setup{};
  char text[kHelpTextMax + 2] = {};
};
HelpFileState& helpfile();

long fsize(int handle);
int help_count();
int read_index_hdr();
int write_index_hdr();
int read_index(int n);
int write_index(int n);
int read_hdr(const HelpIndex& entry);
int write_hdr(const HelpIndex& entry);
int read_help(HelpIndex& entry);
int write_help(const HelpIndex& entry);
int help_open(const char* base, int n);
int help_close(const char* base);
int build_index();
int extend_index(int n);
void write_scratch(const char* path, int length);
int read_scratch(const char* path);
int replace_entry();
int help_error_line(int kind);

void decode_header(const char bytes[40], HelpSetup* out);
void encode_header(const HelpSetup& s, char bytes[40]);
// Keeps a setup read from a file on the screen: rows 1..23, columns 1..80,
// at least 4 x 10, frame style 0..6, slots 0..15.
void hold_on_screen(HelpSetup* s);

}  // namespace help
