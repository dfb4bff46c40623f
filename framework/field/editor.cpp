// SPDX-License-Identifier: MIT
#include "framework/field/editor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/field/check.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"

namespace field {

EditorState& editor() {
  static EditorState s = (platform::hook_reset([] { editor() = EditorState{}; }), EditorState{});
  return s;
}

namespace {

constexpr int kMaxWidth = screen::kScreenColumns;  // a field fits on its line

bool is_exit_key(int k, std::initializer_list<int> exit_keys) {
  // A zero ends the list, as callers used to write it.
  for (int e : exit_keys) {
    if (e == 0) break;
    if (e == k) return true;
  }
  return false;
}

bool is_numeric_class(char c) { return c == 'I' || c == 'F' || c == 'L'; }

// One field being edited; the work text stays apart from the caller's value
// until it is accepted.
struct Edit {
  int row, col, attr, width;
  int cells = width;              // on the screen; fewer than width scroll
  char work[kMaxWidth + 4] = {};  // room for check_field to add a character
  int len = 0;
  int pos = 0;
  int first = 0;                  // the character in the first cell
  bool replace = false;           // the first character typed replaces the value

  // Text verbatim, never as a format: a field may hold anything.
  void draw() {
    if (pos < first) first = pos;
    if (pos >= first + cells) first = pos - cells + 1;
    int n = len - first < cells ? len - first : cells;
    if (n < 0) n = 0;
    screen::put_text(row, col, attr, n, work + first);
    if (n < cells)
      screen::put_run(row, col + n, editor().field_fill_attr, cells - n,
                      static_cast<unsigned char>(editor().field_fill_char));
  }
  // After a cursor key: the cells scroll when the cursor leaves them.
  void follow() {
    if (pos < first || pos >= first + cells) draw();
  }
  int end_pos() const { return len < width ? len : width - 1; }
  void remove_at(int at) {
    std::memmove(work + at, work + at + 1, len - at);
    --len;
  }
};

// At most width characters of from, terminated.
void copy_bounded(char* to, const char* from, int width) {
  size_t n = strnlen(from, width);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The caller's value as a text: a fixed field up to its first zero byte.
void text_of(char* out, const char* value, int width, bool fixed) {
  if (fixed)
    load_fixed(out, value, width);
  else
    copy_bounded(out, value, width);
}

void load_value(Edit& e, const char* value, bool fixed) {
  text_of(e.work, value, e.width, fixed);
  e.len = static_cast<int>(std::strlen(e.work));
}

// The type code: prefix letters, then the class letter and its modifier.
struct TypeCode {
  char code[16];            // upper-cased copy: callers pass literals
  int class_at = 0;         // where the class letter stands
  bool fixed = false;       // R: a fixed-width record field
  bool clear = false;       // 0: the field starts empty
  bool replace = false;     // *: a value the program filled in
  bool esc_keeps = false;   // !: Esc keeps a changed text, checked as on Enter
  char default_answer = 0;  // Y followed by Y or N
  const char* cls() const { return code + class_at; }
};

TypeCode parse_type_code(const char* type_code) {
  TypeCode t;
  snprintf(t.code, sizeof t.code, "%s", type_code ? type_code : "");
  for (char* p = t.code; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  t.fixed = std::strchr(t.code, 'R') != nullptr;
  t.clear = std::strchr(t.code, '0') != nullptr;
  t.replace = std::strchr(t.code, '*') != nullptr;
  t.esc_keeps = std::strchr(t.code, '!') != nullptr;
  for (const char* p = t.code; *p; ++p)
    if (p[0] == 'Y' && (p[1] == 'Y' || p[1] == 'N')) {
      t.default_answer = p[1];
      break;
    }
  t.class_at = static_cast<int>(std::strspn(t.code, "0R*!"));
  return t;
}

void type_char(Edit& e, int k) {
  bool ins = insert_mode() != 0;
  if (ins ? e.len >= e.width : e.len > e.width) {
    screen::beep();
    return;
  }
  if (ins) std::memmove(e.work + e.pos + 1, e.work + e.pos, e.len - e.pos + 1);
  bool grows = ins || (e.pos == e.len && e.len < e.width);
  e.work[e.pos] = static_cast<char>(k);
  if (grows) {
    ++e.len;
    e.work[e.len] = 0;
  }
  e.draw();
  if (e.pos < e.width - 1) ++e.pos;
}

// Left, Right, Home, End. False for any other key.
bool cursor_key(Edit& e, int k) {
  switch (k) {
    case screen::key::Left:
      if (e.len > 0) e.pos = e.pos > 0 ? e.pos - 1 : e.end_pos();
      return true;
    case screen::key::Right:
      e.pos = e.pos + 1 < e.len ? e.pos + 1 : 0;
      return true;
    case screen::key::Home:
      if (e.len > 0) e.pos = 0;
      return true;
    case screen::key::End:
      e.pos = e.end_pos();
      return true;
    default:
      return false;
  }
}

// Backspace and Del.
bool delete_key(Edit& e, int k) {
  if (k != screen::key::Backspace && k != screen::key::Del) return false;
  if (e.len == 0) return true;
  if (k == screen::key::Backspace) {
    if (e.pos > 0) --e.pos;
    if (e.pos < e.len) e.remove_at(e.pos);
  } else {
    e.remove_at(e.pos < e.len ? e.pos : e.len - 1);
    if (e.pos >= e.len && e.pos > 0) --e.pos;
  }
  e.draw();
  return true;
}

// Up restores the value as it was on entry, Down clears the field.
bool restore_key(Edit& e, int k, const char* value, int entry_len) {
  if (k == screen::key::Up) {
    load_value(e, value, true);
    e.len = entry_len;
  } else if (k == screen::key::Down) {
    e.work[0] = 0;
    e.len = 0;
  } else {
    return false;
  }
  e.pos = 0;
  e.draw();
  return true;
}

// Ins toggles the mode of every field; F1 shows the field's help.
bool mode_or_help_key(int k, int help_number) {
  if (k == screen::key::Ins) {
    insert_mode() = !insert_mode();
    return true;
  }
  if (k == screen::key::F1) {
    screen::call_help(help_number);
    screen::refresh_screen();
    return true;
  }
  return false;
}

// The side action with the cursor hidden and the key taken away meanwhile:
// a field edited in its window never opens it again.
void run_side_action() {
  EditorState& ed = editor();
  const int key = ed.side_key;
  void (*action)() = ed.side_action;
  ed.side_key = 0;
  int saved = screen::set_cursor_mode(0);
  action();
  screen::set_cursor_mode(saved);
  screen::refresh_screen();
  ed.side_key = key;
  ed.side_action = action;
}

// The field drawn for editing, the cursor on its first cell; numeric fields
// holding zero start blank.
void start_editing(Edit& e, const TypeCode& t) {
  e.pos = 0;
  if (is_numeric_class(t.cls()[0]) && std::strcmp(e.work, "0") == 0) {
    e.work[0] = 0;
    e.len = 0;
  }
  e.draw();
  screen::set_cursor_mode(1);
}

// Reads keys until Enter or an exit key and returns it; an empty numeric
// field is zero on Enter.
int read_keys(Edit& e, const TypeCode& t, const char* value, int entry_len, int help_number,
              std::initializer_list<int> exit_keys) {
  for (;;) {
    e.follow();
    screen::goto_cell(e.row, e.col + e.pos - e.first);
    int k;
    do k = screen::get_key();
    while (k == '%');
    if (is_exit_key(k, exit_keys)) return k;
    if (k != 0 && k == editor().side_key && editor().side_action != nullptr) {
      run_side_action();
      e.draw();
      continue;
    }
    if (k >= 32 && k <= 254) {
      if (e.replace) {
        e.work[0] = 0;
        e.len = e.pos = 0;
      }
      e.replace = false;
      type_char(e, k);
    } else if (k == screen::key::Enter) {
      if (e.len == 0 && is_numeric_class(t.cls()[0])) {
        std::strcpy(e.work, "0");
        e.len = 1;
      }
      return k;
    } else if (!mode_or_help_key(k, help_number)) {
      // Any editing key keeps the value to be edited.
      e.replace = false;
      if (!cursor_key(e, k) && !delete_key(e, k)) restore_key(e, k, value, entry_len);
    }
  }
}

// After Enter or an exit key: the default answer, the value shown as it now
// stands, the cursor as it was.
int finish(const Edit& e, char* value, const TypeCode& t, int saved_cursor) {
  if (value[0] == 0 && t.default_answer) {
    value[0] = t.default_answer;
    if (!t.fixed) value[1] = 0;
  }
  char shown[kMaxWidth + 1];
  text_of(shown, value, e.width, t.fixed);
  show_in_cells(e.row, e.col, e.attr, e.cells, shown, 1);
  screen::set_cursor_mode(saved_cursor);
  return screen::last_key();
}

}  // namespace

int edit_field(int row, int col, int attr, int width, int help_number, const char* type_code,
               char* value, std::initializer_list<int> exit_keys) {
  return edit_field_in(row, col, attr, width, width, help_number, type_code, value, exit_keys);
}

void show_in_cells(int row, int col, int attr, int cells, const char* text, int blank_attr) {
  int len = static_cast<int>(std::strlen(text));
  int n = screen::put_text(row, col, attr, len > cells ? cells - 1 : cells, text);
  if (len > cells) {
    screen::put_text(row, col + n, attr, 1, ">");
    ++n;
  }
  if (n < cells) screen::put_run(row, col + n, blank_attr, cells - n, ' ');
}

int edit_field_in(int row, int col, int attr, int cells, int width, int help_number, const char* type_code,
                  char* value, std::initializer_list<int> exit_keys) {
  if (width < 1) width = 1;
  if (width > kMaxWidth) width = kMaxWidth;
  if (cells < 1 || cells > width) cells = width;
  const TypeCode t = parse_type_code(type_code);
  if (t.clear) value[0] = 0;

  Edit e{row, col, attr, width, cells};
  e.replace = t.replace;
  load_value(e, value, t.fixed);
  const int entry_len = e.len;
  // The text on entry, as Enter would leave it, to tell a changed one.
  char entry[kMaxWidth + 1];
  std::memcpy(entry, e.work, static_cast<size_t>(e.len) + 1);
  const bool numeric = is_numeric_class(t.cls()[0]);
  if (numeric && entry[0] == 0) std::strcpy(entry, "0");

  int saved_cursor = screen::set_cursor_mode(1);
  screen::set_cursor_mode(0);
  for (;;) {
    start_editing(e, t);
    int k = read_keys(e, t, value, entry_len, help_number, exit_keys);
    bool keep = false;
    if (k == screen::key::Esc && t.esc_keeps) {
      if (numeric && e.len == 0) {
        std::strcpy(e.work, "0");
        e.len = 1;
      }
      keep = std::strcmp(e.work, entry) != 0;
    }
    if (k != screen::key::Enter && !keep) {
      screen::last_key() = k;
      break;
    }
    if (check_field(e.work, t.cls())) {
      screen::last_key() = keep ? k : 0;
      if (t.fixed)
        store_fixed(value, e.work, width);
      else
        copy_bounded(value, e.work, width);
      break;
    }
    // Back into the field with the text as the check left it.
    e.work[kMaxWidth] = 0;
    e.len = static_cast<int>(std::strlen(e.work));
    if (e.len > width) e.work[e.len = width] = 0;
  }
  return finish(e, value, t, saved_cursor);
}

int edit_yes_no(int row, int col, int attr, int help_number, int initial,
                std::initializer_list<int> exit_keys) {
  int answer = initial != 0;
  int saved_cursor = screen::set_cursor_mode(1);
  int k;
  for (;;) {
    screen::put_field(row, col, attr, 3, answer ? "YES" : "NO");
    screen::goto_cell(row, col);
    k = screen::get_key();
    if (k == 'Y' || k == 'y' || k == 'N' || k == 'n') {
      answer = k == 'Y' || k == 'y';
      break;
    }
    if (k == screen::key::Enter) break;
    if (k == screen::key::F1) {
      screen::call_help(help_number);
      screen::refresh_screen();
      continue;
    }
    if (k == ' ') {
      answer = !answer;
      continue;
    }
    if (is_exit_key(k, exit_keys)) break;
  }
  screen::last_key() = k;
  screen::set_cursor_mode(saved_cursor);
  screen::put_field(row, col, attr, 3, answer ? "YES" : "NO");
  return answer;
}

int ask_yes_no(int help_number, const char* fmt, ...) {
  char question[82];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(question, sizeof question, fmt, ap);
  va_end(ap);

  screen::open_window(screen::kWindowLines, 1, 1, screen::kScreenColumns);
  screen::put_run(1, 1, 2, screen::kScreenColumns, ' ');
  int n = screen::put_text(1, 3, 2, 78, question);
  int answer = edit_yes_no(1, 3 + n, 2, help_number, 1);
  screen::close_window();
  return answer;
}

void load_fixed(char* text, const char* field, int n) {
  int i = 0;
  for (; i < n && field[i]; ++i) text[i] = field[i];
  text[i] = 0;
}

void store_fixed(char* field, const char* text, int n) {
  int i = 0;
  for (; i < n && text[i]; ++i) field[i] = text[i];
  for (; i < n; ++i) field[i] = 0;
}

}  // namespace field
