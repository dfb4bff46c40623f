// SPDX-License-Identifier: MIT
// The main menu: the title panel and the four entries that start the
// logbook's programs.
#pragma once
#include <cstdint>

#include "framework/chain/startup.h"

namespace logmenu {

struct MainMenuEntry {
  int16_t group;        // -1 ends the table
  int16_t row;          // screen line of the label, from 1
  int16_t column;       // screen column of its first character, from 1
  const char* label;
  int16_t attribute;    // attribute value when not selected
};

extern const MainMenuEntry kMenu[];
extern const char* const kPrograms[];
extern const control::ScreenProgram kProgram;

struct MenuProgramState {
  int selected = 0;
};
MenuProgramState& state();

void run();

}  // namespace logmenu
