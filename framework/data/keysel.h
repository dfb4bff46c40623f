// SPDX-License-Identifier: MIT
// The Key Selection dialog and the status texts of the data-file codes.
#pragma once
#include <cstdint>

#include "framework/screen/window.h"

namespace data {

struct KeyEntry {
  char* label;        // may be cut to 10 characters in place
  int16_t active;
};

struct KeySelState {
  int key_choice = 0;
  int match_choice = 0;
  screen::WindowPos key_pos;
  screen::WindowPos match_pos;
};
KeySelState& keysel();

void select_key(KeyEntry* list, int count, int* key_out, int* match_out);
int select_match(int row, int col, int* match_out);
// Codes of the status texts beside the data-file layer's results.
constexpr int kStatusLogon = -20;      // the log server refused the login
constexpr int kStatusNeedValue = -90;  // a search value is required
int screen_status(int code);
int report_status(int code);

}  // namespace data
