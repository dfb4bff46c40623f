// SPDX-License-Identifier: MIT
// The terminal seen as a PC text screen: 80 x 25 cells of a code page 437
// character byte and a PC attribute byte, a cursor, a bell, and BIOS-like
// keystrokes (character byte + scan code). The framework talks only to this.
#pragma once
#include <cstdint>

namespace platform {

struct Keystroke {
  uint8_t ch;    // character byte (0 for function and cursor keys)
  uint8_t scan;  // BIOS scan code, or a code outside the key table
};

// Scan code delivered when the terminal changed size and must be repainted.
constexpr uint8_t kScanResize = 0xFE;

class Terminal {
 public:
  virtual ~Terminal() = default;
  // 3 when the terminal shows colours, 7 for monochrome (scripted: any mode).
  virtual int video_mode() = 0;
  // Screen coordinates from 0: row 0..24, column 0..79. attr is a PC byte.
  virtual void put_cell(int row, int col, uint8_t ch, uint8_t attr) = 0;
  virtual void set_cursor_pos(int row, int col) = 0;
  // Cursor shapes are curs_set values: 0 hidden, 1 visible, 2 very visible.
  virtual int startup_cursor_shape() = 0;
  virtual void set_cursor_shape(int shape) = 0;
  virtual void bell() = 0;
  // Blocks for the next keystroke. Sends pending output first.
  virtual Keystroke read_key() = 0;
  // True when a keystroke is waiting; never blocks.
  virtual bool key_waiting() = 0;
  // Clears all 25 lines with attribute 07h.
  virtual void clear_screen() = 0;
  // Sends pending output to the terminal.
  virtual void flush() = 0;
  // The next flush sends every cell again, whatever the terminal believes
  // the screen shows (after another program or a garbled line).
  virtual void repaint_all() {}
  // Hands the terminal back to the shell (clear: also clear it first) and
  // takes it again; used around the help editor and before exec.
  virtual void suspend(bool clear) = 0;
  virtual void resume() = 0;
};

// The terminal in use. Programs install the real one in main; tests a
// scripted one. Never null after install.
Terminal& terminal();
void install_terminal(Terminal* t);
// The terminal in use, or null before one is installed.
Terminal* installed_terminal();

}  // namespace platform

namespace platform {
// The ncursesw terminal; started on first use (ends the program with a
// message and status 1 when the terminal is smaller than 80 x 24; the 25th
// line, which the framework never writes, is left out on a terminal of 24).
Terminal& real_terminal();
}  // namespace platform
