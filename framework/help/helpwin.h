// SPDX-License-Identifier: MIT
// The help window: F1 context help, scrolling, options (move, resize,
// restyle, save setup, edit text with the external editor).
#pragma once

#include "framework/help/helpfile.h"

namespace help {

struct HelpWinState {
  char help_file[60] = {};       // without extension; empty: no help
  char editor_name[11] = {};     // the program's default editor name
  int top_line = 1;
  int shift = 0;
  bool end_mark = false;
  bool showing = false;          // a help display is under way
};
HelpWinState& helpwin();

void set_help_file(const char* name);
// The default editor name of the programs: Debian's alternatives name the
// system's editor "editor"; where it cannot start, vi is tried.
constexpr const char* kDefaultEditor = "editor";
constexpr const char* kFallbackEditor = "vi";
void set_editor_name(const char* name);
// $VISUAL, else $EDITOR, else the program's default name.
const char* editor_name();
void show_help(int help_number);
int display_help(const char* name, int help_number);
void view_help(HelpSetup& setup);
void draw_help_text(const HelpSetup& setup);
void help_options(HelpSetup& setup);
void help_setup_dialog(HelpSetup& setup);
int edit_help_text();
void ask_editor();

void reset_state();  // tests: help layer and record files

}  // namespace help
