// SPDX-License-Identifier: MIT
#include "framework/screen/video.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/screen/window.h"
#include "platform/terminal.h"
#include "platform/state_reset.h"

namespace screen {

VideoState& video() {
  static VideoState state = (platform::hook_reset([] { video() = VideoState{}; }), VideoState{});
  return state;
}

// The 16 bytes are copied, so the caller's table need not outlive the call.
void set_attr_table(const uint8_t table[16]) { std::memcpy(video().attr_table, table, 16); }

// Takes the terminal back after restore_screen handed it to the shell.
void take_back_screen() {
  // Does nothing unless restore_screen ran before, so it can be called at any time.
  if (!video().handed_back) return;
  video().handed_back = false;
  platform::terminal().resume();
}

int video_init() {
  VideoState& v = video();
  platform::Terminal& t = platform::terminal();
  take_back_screen();
  v.mode = t.video_mode();
  v.last_column = kScreenColumns - 1;
  v.last_row = kScreenRows - 1;
  v.segment = v.mode == 7 ? 0xB000 : 0xB800;
  v.snow_wait = 0;
  v.visible_shape = 1;
  v.hidden_shape = 0;
  v.colour_mode = v.mode == 3 ? 1 : 0;
  set_attr_table(v.mode == 3 ? kColourTable : kMonoTable);
  // Must be read before set_cursor_mode below changes the cursor, since mode -1 later brings this
  // shape back.
  v.startup_shape = t.startup_cursor_shape();
  set_cursor_mode(0);
  uint8_t* blank = windows().blank_row;
  // Each cell is a pair of bytes: the character at the even offset, its attribute value at the odd
  // one.
  for (int i = 0; i < kScreenColumns; ++i) {
    blank[2 * i] = ' ';
    blank[2 * i + 1] = 1;
  }
  return 1;
}

// Mode -1 is the shape found at start, 1 the visible one, and any other value hides the cursor.
// The mode in force before is returned so that a caller can put it back. The initial -999 matches
// none of these, so the first call always reaches the terminal.
int set_cursor_mode(int mode) {
  VideoState& v = video();
  if (mode == v.cursor_mode) return mode;
  int shape = mode == -1 ? v.startup_shape : mode == 1 ? v.visible_shape : v.hidden_shape;
  platform::terminal().set_cursor_shape(shape);
  int previous = v.cursor_mode;
  v.cursor_mode = mode;
  return previous;
}

void set_cursor_pos(int row, int col) {
  flush_tracked_row();
  platform::terminal().set_cursor_pos(row, col);
}

void goto_cell(int row, int col) {
  WindowState& w = windows();
  if (w.current_window == nullptr) return;
  // Window coordinates count from 1, hence the - 1: row 1 of a window at screen row 5 is screen
  // row 5.
  int srow = w.current_window->screen_row + row - 1;
  int scol = w.current_window->screen_col + col - 1;
  // While output is deferred the position is only noted in the window state, and the terminal's
  // cursor stays where it is.
  if (w.screen_deferred) {
    w.cursor_row = srow;
    w.cursor_col = scol;
    return;
  }
  set_cursor_pos(srow, scol);
}

// Clearing, cursor shape and cursor position are all done before suspend gives the terminal away.
// The previous cursor mode is kept in remembered_cursor_mode, and screen_deferred makes later
// goto_cell calls only store their position.
void restore_screen() {
  VideoState& v = video();
  platform::Terminal& t = platform::terminal();
  refresh_screen();
  t.clear_screen();
  v.remembered_cursor_mode = set_cursor_mode(-1);
  t.set_cursor_pos(1, 1);
  windows().screen_deferred = true;
  t.suspend(true);
  v.handed_back = true;
}

void put_cell(int row, int col, int attr, int ch) {
  if (row < 0 || row >= kScreenRows || col < 0 || col >= kScreenColumns) return;
  uint8_t c = static_cast<uint8_t>(ch);
  // The low four bits of attr choose the table slot and BOX changes how ch is read: attr 21 is
  // slot 5 with ch as an index into box_chars. An index outside that table draws nothing.
  if (attr & BOX) {
    if (ch < 0 || ch >= static_cast<int>(sizeof box_chars)) return;
    c = box_chars[ch];
  }
  platform::terminal().put_cell(row, col, c, video().attr_table[attr & 15]);
}

// BIOS scan codes of the keys that have a key code of their own.
static int scan_key(uint8_t scan) {
  // F1 to F10 are consecutive both as scan codes and as key codes, so an offset is enough: 0x3D
  // gives F3.
  if (scan >= 0x3B && scan <= 0x44) return key::F1 + (scan - 0x3B);
  switch (scan) {
    case 0x47: return key::Home;
    case 0x48: return key::Up;
    case 0x49: return key::PgUp;
    case 0x4B: return key::Left;
    case 0x4D: return key::Right;
    case 0x4F: return key::End;
    case 0x50: return key::Down;
    case 0x51: return key::PgDn;
    case 0x52: return key::Ins;
    case 0x53: return key::Del;
    default: return 0;
  }
}

// One keystroke to its key code; -1000 for one that repaints and gives none.
static constexpr int kNoKey = -1000;
static int map_keystroke(platform::Keystroke k) {
  // The signed cast makes bytes from 128 up negative, 0xE4 becoming -28, so they cannot be
  // mistaken for the small positive key codes. kNoKey lies outside the range of int8_t and cannot
  // clash with them.
  int ch = static_cast<int8_t>(k.ch);
  if (ch > 31) return ch;
  // Ctrl-C and a terminal resize both repaint the screen and deliver no key.
  if (k.ch == 3 || (k.ch == 0 && k.scan == platform::kScanResize)) {
    redraw_all();
    return kNoKey;
  }
  if (int code = scan_key(k.scan)) return code;
  switch (k.ch) {
    case 13:
    case 10: return key::Enter;
    case 9: return key::Tab;
    case 27: return key::Esc;
    case 8: return key::Backspace;
    default: return ch;
  }
}

// There is one slot, where 0 means empty: a second call before the next read replaces the first
// code.
void unget_key(int code) { video().pushed_key = code; }

// The key unget_key handed back, or 0.
static int take_pushed() {
  int k = video().pushed_key;
  video().pushed_key = 0;
  return k;
}

// A pushed key returns at once, without a refresh or an idle step. Otherwise each turn repaints,
// runs at most one idle step and, once no work is left or a key is waiting, reads the keyboard.
// The idle step is called again on later calls even after it returned false, so it must cope with
// having nothing to do.
int get_key() {
  if (int k = take_pushed()) return k;
  for (;;) {
    refresh_screen();
    VideoState& v = video();
    if (v.idle_work && !platform::terminal().key_waiting()) {
      bool more = v.idle_work();
      refresh_screen();  // what the step drew shows before the wait
      if (more) continue;
    }
    int code = map_keystroke(platform::terminal().read_key());
    if (code != kNoKey) return code;
  }
}

void set_idle_work(bool (*step)()) { video().idle_work = step; }

// Returns 0 at once when no key is waiting, so a long output can look for a key between its lines.
int poll_key() {
  if (int k = take_pushed()) return k;
  platform::Terminal& t = platform::terminal();
  if (!t.key_waiting()) return 0;
  platform::Keystroke k = t.read_key();
  // A resize is no key: repaint and go on with the output.
  if (k.ch == 0 && k.scan == platform::kScanResize) {
    redraw_all();
    return 0;
  }
  refresh_screen();
  int code = map_keystroke(k);
  // With resizes handled above, only Ctrl-C gives kNoKey here; the call then waits in get_key for
  // a real key.
  return code == kNoKey ? get_key() : code;
}

void put_char(int row, int col, int attr, int ch) { store_cell(row, col, attr, ch); }

void put_run(int row, int col, int attr, int count, int ch) {
  for (int i = 0; i < count; ++i) put_char(row, col + i, attr, ch);
}

void put_column_run(int row, int col, int attr, int count, int ch) {
  for (int i = 0; i < count; ++i) put_char(row + i, col, attr, ch);
}

void fill_rect(int row, int col, int attr, int rows, int cols) {
  for (int r = 0; r < rows; ++r) put_run(row + r, col, attr, cols, video().fill_char);
}

// Returns the number of characters taken from text, at most limit, including any that fell outside
// the window. Null text counts as empty.
int put_text(int row, int col, int attr, int limit, const char* text) {
  int n = 0;
  if (text == nullptr) return 0;
  while (n < limit && text[n] != '\0') {
    put_char(row, col + n, attr, static_cast<uint8_t>(text[n]));
    ++n;
  }
  return n;
}

// Pads with blanks in the field's own attribute, so null or short text also clears what stood
// there before.
int put_field(int row, int col, int attr, int width, const char* text) {
  int n = put_text(row, col, attr, width, text);
  put_run(row, col + n, attr, width - n, ' ');
  return width;
}

// The result lives in the one shared format_buf until the next formatted print, and arguments must
// not point into it. Text beyond 81 characters is cut, and the length returned is that of the cut
// text; a formatting error leaves it empty.
static int format_into(const char* fmt, va_list ap) {
  char* buf = video().format_buf;
  int got = std::vsnprintf(buf, sizeof video().format_buf, fmt, ap);
  if (got < 0) buf[0] = '\0';
  return static_cast<int>(std::strlen(buf));
}

int print_at(int row, int col, int attr, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = format_into(fmt, ap);
  va_end(ap);
  return put_text(row, col, attr, len, video().format_buf);
}

int print_field(int row, int col, int attr, int width, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  format_into(fmt, ap);
  va_end(ap);
  int n = put_text(row, col, attr, width, video().format_buf);
  // The padding takes attribute 1 instead of attr, and the result is the text's length, not the
  // width; put_field differs in both.
  put_run(row, col + n, 1, width - n, ' ');
  return n;
}

int print_centered(int row, int col, int attr, int width, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int len = format_into(fmt, ap);
  va_end(ap);
  // A 22-character text in a width of 38 starts 8 columns in. Text longer than width starts left
  // of col, as the offset turns negative.
  put_text(row, col + (width - len) / 2, attr, len, video().format_buf);
  return width;
}

void set_help_handler(void (*handler)(int help_number)) { video().help_handler = handler; }

void call_help(int help_number) {
  if (video().help_handler != nullptr) video().help_handler(help_number);
}

// The fresh VideoState also drops the help handler, the idle step and any pushed key, so these
// must be set again afterwards.
void reset_state() {
  reset_windows();
  video() = VideoState{};
}

}  // namespace screen
