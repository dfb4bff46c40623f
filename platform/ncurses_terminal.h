// The pieces of the ncursesw terminal that do not need a terminal: code page
// 437 to Unicode and back, how a PC attribute byte looks, and the keystroke
// table. real_terminal() in terminal.h is the terminal itself.
#pragma once
#include <cstdint>

#include "platform/terminal.h"

namespace platform {

// Unicode character of a code page 437 byte (0 shows as a space).
uint32_t cp437_unicode(uint8_t b);
// The code page 437 byte of a typed character at or above 128, or -1.
int cp437_from_unicode(uint32_t u);
// An ASCII stand-in for a locale without UTF-8 (line parts excluded).
char cp437_ascii(uint8_t b);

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
