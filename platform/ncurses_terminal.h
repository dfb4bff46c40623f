// SPDX-License-Identifier: MIT
// The pieces of the ncursesw terminal that do not need a terminal: line
// parts, how a PC attribute byte looks, and the keystroke table (code page
// 437 itself is charset.h). real_terminal() in terminal.h is the terminal.
#pragma once
#include <cstdint>

#include "platform/charset.h"
#include "platform/terminal.h"

namespace platform {

// Line-drawing parts for the terminal's alternate character set.
enum class LinePart : uint8_t {
  None, Horizontal, Vertical, TopLeft, TopRight, BottomLeft, BottomRight,
  LeftTee, RightTee, TopTee, BottomTee, Cross, Block, Shade,
};
LinePart cp437_line_part(uint8_t b);

// How one PC attribute byte is shown. fg and bg are curses colour numbers.
struct CellLook {
  short pair = 0;
  short fg = 7, bg = 0;
  bool bold = false, blink = false, underline = false, reverse = false, invisible = false;
};
// Colour terminal with 8 or 16 colours: PC colour order swapped to curses
// order, bright foregrounds as colours 8-15 or as bold.
CellLook colour_look(uint8_t attr, int colours);
// Monochrome: the MDA meanings of the byte.
CellLook mono_look(uint8_t attr);
// The pair that shows fg on bg; 07h is pair 0, the terminal's default pair.
short colour_pair(short fg, short bg, int colours);

// Scan code for keys that have no BIOS code of their own here (F11, F12
// have theirs): outside the key table.
constexpr uint8_t kScanUnknown = 0xFF;

// One ncurses input event to a keystroke. function_key: get_wch returned
// KEY_CODE_YES. Returns false when the input gives no keystroke.
bool curses_keystroke(bool function_key, uint32_t code, Keystroke* out);

}  // namespace platform
