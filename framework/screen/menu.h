// SPDX-License-Identifier: MIT
// Selection menus: entries at fixed places, a highlight moved by arrows,
// Tab and Space, Enter or a hot letter to accept, Esc to leave, F1 for help.
#pragma once
#include <cstdint>

namespace screen {

// An entry; the closing entry has text null, row = highlight attribute and
// column = accepted attribute.
struct MenuItem {
  int16_t row;
  int16_t column;
  const char* text;
};

struct MenuState {
  int hot_letter_attr = 5;
  const MenuItem* last_menu = nullptr;
  int last_index = 0;
};
MenuState& menus();

int draw_menu(const MenuItem* table, int index);
int draw_menu_accepted(const MenuItem* table, int index);  // highlight in the accepted attribute
int run_menu(const MenuItem* table, int index, int help_number);
// Position of the hot letter in text.
int hot_letter_pos(const char* text);

}  // namespace screen
