// SPDX-License-Identifier: MIT
#include "framework/field/long_text.h"

#include "framework/field/editor.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"

namespace field {

namespace {

struct LongEdit {
  int row, col, attr, width;
  std::string text;
  size_t pos = 0;    // the cursor, 0..size
  size_t first = 0;  // the first character shown

  // The cursor stays on the cells; at the end of the text it takes the cell
  // after the last character.
  void scroll() {
    if (pos < first) first = pos;
    if (pos >= first + static_cast<size_t>(width)) first = pos - static_cast<size_t>(width) + 1;
  }
  void draw() {
    scroll();
    const size_t n = text.size() > first ? text.size() - first : 0;
    const int shown = n < static_cast<size_t>(width) ? static_cast<int>(n) : width;
    for (int i = 0; i < shown; ++i)
      screen::put_char(row, col + i, attr, static_cast<unsigned char>(text[first + i]));
    if (shown < width)
      screen::put_run(row, col + shown, editor().field_fill_attr, width - shown,
                      static_cast<unsigned char>(editor().field_fill_char));
    screen::goto_cell(row, col + static_cast<int>(pos - first));
  }
};

// Cursor, delete and restore keys; false for any other key.
bool editing_key(LongEdit& e, int k, const std::string& value) {
  switch (k) {
    case screen::key::Left: if (e.pos > 0) --e.pos; return true;
    case screen::key::Right: if (e.pos < e.text.size()) ++e.pos; return true;
    case screen::key::Home: e.pos = 0; return true;
    case screen::key::End: e.pos = e.text.size(); return true;
    case screen::key::Backspace:
      if (e.pos > 0) e.text.erase(--e.pos, 1);
      return true;
    case screen::key::Del:
      if (e.pos < e.text.size()) e.text.erase(e.pos, 1);
      return true;
    case screen::key::Up: e.text = value; e.pos = 0; return true;
    case screen::key::Down: e.text.clear(); e.pos = 0; return true;
    default: return false;
  }
}

void type_char(LongEdit& e, int k, size_t max_length) {
  const char c = static_cast<char>(k);
  if (insert_mode() || e.pos == e.text.size()) {
    if (e.text.size() >= max_length) return screen::beep();
    e.text.insert(e.pos, 1, c);
  } else {
    e.text[e.pos] = c;
  }
  ++e.pos;
}

// The editing loop: returns the key that ended it, e.text what was typed.
int run(LongEdit& e, int help_number, const std::string& value, size_t max_length, bool filled,
        std::initializer_list<int> exit_keys) {
  for (;;) {
    e.draw();
    const int k = screen::get_key();
    if (k == screen::key::Enter || k == screen::key::Esc) return k;
    for (int x : exit_keys)
      if (k == x) return k;
    if (k >= 32 && k <= 254 && k != 127) {
      if (filled) e.text.clear(), e.pos = 0;
      type_char(e, k, max_length);
    } else if (k == screen::key::Ins) {
      insert_mode() = !insert_mode();
    } else if (k == screen::key::F1) {
      screen::call_help(help_number);
      screen::refresh_screen();
      continue;
    } else {
      editing_key(e, k, value);
    }
    filled = false;
  }
}

// The editor on value from its start to the key that ended it; value then
// holds what was typed, unless Esc with esc_restores, and shows from its
// start.
int edit(int row, int col, int attr, int width, int help_number, std::string& value, size_t max_length,
         bool filled, bool esc_restores, std::initializer_list<int> exit_keys) {
  if (width < 1) width = 1;
  LongEdit e{row, col, attr, width, value};
  if (e.text.size() > max_length) e.text.resize(max_length);
  const int saved_cursor = screen::set_cursor_mode(1);
  const int k = run(e, help_number, value, max_length, filled, exit_keys);
  if (k != screen::key::Esc || !esc_restores) value = e.text;
  screen::last_key() = k == screen::key::Enter ? 0 : k;
  e.text = value;
  e.pos = e.first = 0;
  e.draw();
  screen::set_cursor_mode(saved_cursor);
  return k;
}

}  // namespace

bool edit_long_text(int row, int col, int attr, int width, int help_number, std::string& value,
                    size_t max_length) {
  return edit(row, col, attr, width, help_number, value, max_length, false, true, {}) == screen::key::Enter;
}

int edit_filled_text(int row, int col, int attr, int width, int help_number, std::string& value,
                     size_t max_length, std::initializer_list<int> exit_keys) {
  return edit(row, col, attr, width, help_number, value, max_length, !value.empty(), false, exit_keys);
}

}  // namespace field
