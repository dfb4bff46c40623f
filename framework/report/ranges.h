// SPDX-License-Identifier: MIT
// The range prompts of a report (a text, date or number range typed FROM
// and TO) and the Report Key Selection dialog.
#pragma once

#include "framework/screen/window.h"

namespace report {

struct RangeState {
  char number_text[20] = {};     // the number bound being typed
  int key_choice = 0;
  screen::WindowPos key_pos;
};
RangeState& ranges();

int report_key_select(char** labels, int count);
// Each prompt sets *off: 0 when the range is in force, else the key that
// left it (text), or always 0 (date, number).
void text_range_prompt(int width, int help_number, char* from, char* to, int* off);
void date_range_prompt(int help_number, char* from, char* to, int* off);
void number_range_prompt(int width, int help_number, double* from, double* to, int* off);
void number_range_prompt(int width, int help_number, float* from, float* to, int* off);

void reset_ranges();  // tests

}  // namespace report
