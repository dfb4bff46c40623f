// SPDX-License-Identifier: MIT
#include "platform/scripted_terminal.h"

#include <cstring>

namespace platform {

// Plays a queue of keystrokes and checkpoints to a program and keeps what it draws in an array of
// cells, which starts as spaces with attribute 0x07. A test chains key, keys, type and then to
// fill the queue. read_key takes steps from the front and runs the checkpoints due before the next
// key, so a checkpoint sees the screen as it stood when the program asked for that key.
ScriptedTerminal::ScriptedTerminal(int mode) : mode_(mode) { fill(' ', 0x07); }

ScriptedTerminal& ScriptedTerminal::key(Keystroke k) {
  script_.push_back(Step{false, k, {}});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::keys(std::initializer_list<Keystroke> ks) {
  for (const Keystroke& k : ks) key(k);
  return *this;
}

ScriptedTerminal& ScriptedTerminal::type(const std::string& text) {
  for (char c : text) key(Keystroke{static_cast<uint8_t>(c), 0});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::then(std::function<void()> check) {
  script_.push_back(Step{true, {}, std::move(check)});
  return *this;
}

size_t ScriptedTerminal::keys_left() const {
  size_t n = 0;
  for (const Step& s : script_) n += s.is_check ? 0 : 1;
  return n;
}

std::string ScriptedTerminal::text(int row, int col, int len) const {
  std::string out;
  if (row < 0 || row >= 25 || col < 0) return out;
  // The range is cut at column 80: col 78 with len 10 gives two characters.
  for (int c = col; c < 80 && c < col + len; ++c) out.push_back(static_cast<char>(cells_[row][c][0]));
  return out;
}

// Writes the cells directly, so neither fill nor clear_screen adds to cell_writes.
void ScriptedTerminal::fill(uint8_t c, uint8_t a) {
  for (auto& row : cells_)
    for (auto& cell : row) {
      cell[0] = c;
      cell[1] = a;
    }
}

void ScriptedTerminal::put_cell(int row, int col, uint8_t c, uint8_t a) {
  // A write outside the 80 x 25 cells is dropped before it is counted.
  if (row < 0 || row >= 25 || col < 0 || col >= 80) return;
  ++cell_writes;
  if (row == 24) ++last_line_writes;
  cells_[row][col][0] = c;
  cells_[row][col][1] = a;
}

void ScriptedTerminal::set_cursor_pos(int row, int col) {
  cursor_row = row;
  cursor_col = col;
}

void ScriptedTerminal::run_checkpoints() {
  // A checkpoint may add to the script, so take it off before running it.
  while (!script_.empty() && script_.front().is_check) {
    std::function<void()> check = std::move(script_.front().check);
    script_.pop_front();
    if (check) check();
  }
}

Keystroke ScriptedTerminal::read_key() {
  run_checkpoints();
  // Checkpoints at the end of the script have already run by now, so their checks are made before
  // the throw.
  if (script_.empty()) throw ScriptExhausted();
  Keystroke k = script_.front().k;
  script_.pop_front();
  return k;
}

bool ScriptedTerminal::key_waiting() {
  // A checkpoint is a barrier: keys after it are for the next blocking read.
  return !script_.empty() && !script_.front().is_check;
}

void ScriptedTerminal::clear_screen() { fill(' ', 0x07); }

void ScriptedTerminal::suspend(bool clear) {
  if (clear) clear_screen();
  ++suspended;
  is_suspended = true;
}

void ScriptedTerminal::resume() {
  ++resumed;
  is_suspended = false;
}

}  // namespace platform
