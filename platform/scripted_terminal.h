// SPDX-License-Identifier: MIT
// A terminal for tests: holds the 80 x 25 cells as video memory would (a
// character byte and a PC attribute byte each), the cursor, a count of cell
// writes and bells, and plays a script of keystrokes. When the script runs
// out it throws ScriptExhausted, so a test fails instead of hanging.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/terminal.h"

namespace platform {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script ran out: the program waited for another key") {}
};

// Keystrokes as the real backend delivers them.
namespace ks {
constexpr Keystroke Enter{13, 0x1C}, Tab{9, 0x0F}, Esc{27, 0x01}, Backspace{8, 0x0E},
    F1{0, 0x3B}, F2{0, 0x3C}, F10{0, 0x44}, Home{0, 0x47}, Up{0, 0x48}, PgUp{0, 0x49},
    Left{0, 0x4B}, Right{0, 0x4D}, End{0, 0x4F}, Down{0, 0x50}, PgDn{0, 0x51},
    Ins{0, 0x52}, Del{0, 0x53}, CtrlC{3, 0}, ShiftTab{0, 0x0F + 0x80};
constexpr Keystroke fkey(int n) { return Keystroke{0, static_cast<uint8_t>(0x3A + n)}; }
constexpr Keystroke chr(char c) { return Keystroke{static_cast<uint8_t>(c), 0}; }
}  // namespace ks

class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(int mode = 3);

  // Script: keystrokes, typed text, and checkpoints run when reached.
  ScriptedTerminal& key(Keystroke k);
  ScriptedTerminal& keys(std::initializer_list<Keystroke> k);
  ScriptedTerminal& type(const std::string& text);
  ScriptedTerminal& then(std::function<void()> check);
  size_t keys_left() const;

  // Video memory.
  uint8_t ch(int row, int col) const { return cells_[row][col][0]; }
  uint8_t attr(int row, int col) const { return cells_[row][col][1]; }
  std::string text(int row, int col = 0, int len = 80) const;  // characters as bytes
  void fill(uint8_t ch, uint8_t attr);  // what the screen held before the program

  long cell_writes = 0;   // put_cell calls
  long last_line_writes = 0;  // of them on the 25th line, which 80 x 24 lacks
  int bells = 0;
  int cursor_row = 0, cursor_col = 0, cursor_shape = 1;
  int suspended = 0, resumed = 0;
  int repaints = 0;       // repaint_all calls
  bool is_suspended = false;

  int video_mode() override { return mode_; }
  void put_cell(int row, int col, uint8_t ch, uint8_t attr) override;
  void set_cursor_pos(int row, int col) override;
  int startup_cursor_shape() override { return 1; }
  void set_cursor_shape(int shape) override { cursor_shape = shape; }
  void bell() override { ++bells; }
  Keystroke read_key() override;
  // True when the next step is a key: a checkpoint holds back the keys
  // after it for the next blocking read.
  bool key_waiting() override;
  void clear_screen() override;
  void flush() override {}
  void repaint_all() override { ++repaints; }
  void suspend(bool clear) override;
  void resume() override;

 private:
  void run_checkpoints();
  struct Step {
    bool is_check;
    Keystroke k;
    std::function<void()> check;
  };
  int mode_;
  uint8_t cells_[25][80][2];
  std::deque<Step> script_;
};

}  // namespace platform
