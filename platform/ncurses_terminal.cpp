// SPDX-License-Identifier: MIT
// The terminal on ncursesw: a PC text screen drawn with colour pairs or
// monochrome attributes, code page 437 shown as Unicode, BIOS-like keys.
#include "platform/ncurses_terminal.h"
#include "platform/settings.h"
#include "platform/visible.h"

#include <langinfo.h>
#include <ncursesw/curses.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace platform {

namespace {

short pc_to_curses(int c) { return static_cast<short>(((c & 1) << 2) | (c & 2) | ((c & 4) >> 2)); }

}  // namespace

LinePart cp437_line_part(uint8_t b) {
  switch (b) {
    case 0xC4: case 0xCD: return LinePart::Horizontal;
    case 0xB3: case 0xBA: return LinePart::Vertical;
    case 0xDA: case 0xD5: case 0xD6: case 0xC9: return LinePart::TopLeft;
    case 0xBF: case 0xB8: case 0xB7: case 0xBB: return LinePart::TopRight;
    case 0xC0: case 0xD4: case 0xD3: case 0xC8: return LinePart::BottomLeft;
    case 0xD9: case 0xBE: case 0xBD: case 0xBC: return LinePart::BottomRight;
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return LinePart::LeftTee;
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return LinePart::RightTee;
    case 0xC2: case 0xD1: case 0xD2: case 0xCB: return LinePart::TopTee;
    case 0xC1: case 0xCF: case 0xD0: case 0xCA: return LinePart::BottomTee;
    case 0xC5: case 0xD8: case 0xD7: case 0xCE: return LinePart::Cross;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return LinePart::Block;
    case 0xB0: case 0xB1: case 0xB2: return LinePart::Shade;
    default: return LinePart::None;
  }
}

short colour_pair(short fg, short bg, int colours) {
  int n = bg * colours + fg;
  // Pair 0 is the terminal's default, white on black; black on black takes
  // the number white on black would have had.
  if (n == 7) return 0;
  if (n == 0) return 7;
  return static_cast<short>(n);
}

CellLook colour_look(uint8_t attr, int colours) {
  CellLook look;
  look.fg = pc_to_curses(attr & 7);
  look.bg = pc_to_curses((attr >> 4) & 7);
  if (attr & 0x08) {
    if (colours >= 16)
      look.fg = static_cast<short>(look.fg + 8);
    else
      look.bold = true;
  }
  look.blink = (attr & 0x80) != 0;
  look.pair = colour_pair(look.fg, look.bg, colours >= 16 ? 16 : 8);
  return look;
}

CellLook mono_look(uint8_t attr) {
  CellLook look;
  int fg = attr & 7, bg = (attr >> 4) & 7;
  look.blink = (attr & 0x80) != 0;
  if (bg == 7 && fg == 0) {
    look.reverse = true;
  } else if (fg == 0 && bg == 0) {
    look.invisible = true;
    look.blink = false;
    return look;
  } else if (fg == 1) {
    look.underline = true;
  }
  look.bold = (attr & 0x08) != 0;
  return look;
}

bool curses_keystroke(bool function_key, uint32_t code, Keystroke* out) {
  auto give = [out](uint8_t ch, uint8_t scan) {
    *out = Keystroke{ch, scan};
    return true;
  };
  if (function_key) {
    int k = static_cast<int>(code);
    if (k >= KEY_F(1) && k <= KEY_F(10)) return give(0, static_cast<uint8_t>(0x3B + k - KEY_F(1)));
    switch (k) {
      case KEY_F(11): return give(0, 0x85);
      case KEY_F(12): return give(0, 0x86);
      case KEY_HOME: case KEY_A1: case KEY_FIND: return give(0, 0x47);
      case KEY_UP: return give(0, 0x48);
      case KEY_PPAGE: case KEY_A3: return give(0, 0x49);
      case KEY_LEFT: return give(0, 0x4B);
      case KEY_RIGHT: return give(0, 0x4D);
      case KEY_END: case KEY_C1: case KEY_SELECT: return give(0, 0x4F);
      case KEY_DOWN: return give(0, 0x50);
      case KEY_NPAGE: case KEY_C3: return give(0, 0x51);
      case KEY_IC: return give(0, 0x52);
      case KEY_DC: return give(0, 0x53);
      case KEY_ENTER: return give(13, 0x1C);
      case KEY_BACKSPACE: return give(8, 0x0E);
      case KEY_BTAB: return give(0, 0x8F);
      default: return give(0, kScanUnknown);
    }
  }
  switch (code) {
    case 13: return give(13, 0x1C);
    case 10: return give(10, 0x1C);
    case 9: return give(9, 0x0F);
    case 27: return give(27, 0x01);
    case 8: case 127: return give(8, 0x0E);
    case 0: return give(0, kScanUnknown);
    default: break;
  }
  if (code < 0x7F) return give(static_cast<uint8_t>(code), 0);
  int b = cp437_from_unicode(code);
  if (b < 0) return false;
  return give(static_cast<uint8_t>(b), 0);
}

namespace {

// Keys held while the terminal is too small; beyond this many, dropped.
constexpr size_t kMaxWaitingKeys = 4096;

class NcursesTerminal : public Terminal {
 public:
  void start();

  int video_mode() override { return colours_ ? 3 : 7; }
  void put_cell(int row, int col, uint8_t ch, uint8_t attr) override;
  void set_cursor_pos(int row, int col) override {
    if (row != cursor_row_ || col != cursor_col_) dirty_ = true;
    cursor_row_ = row;
    cursor_col_ = col;
  }
  int startup_cursor_shape() override { return startup_shape_; }
  void set_cursor_shape(int shape) override { curs_set(shape); }
  void bell() override {
    flush();
    beep();
  }
  Keystroke read_key() override;
  bool key_waiting() override;
  void clear_screen() override;
  void flush() override;
  void repaint_all() override {
    clearok(curscr, TRUE);
    dirty_ = true;
  }
  void suspend(bool clear) override;
  void resume() override;

 private:
  struct Raw {
    int kind;  // OK or KEY_CODE_YES
    wint_t code;
  };
  void draw_cell(int row, int col);
  bool next_raw(bool block, Raw* raw);
  bool next_key(bool block, Keystroke* k);
  Keystroke wait_until_large_enough();
  void skip_sequence(bool single);
  // 24 lines are enough: the 25th line of the screen is never written, the
  // legend and the message line share the 24th.
  bool large_enough() const { return LINES >= 24 && COLS >= 80; }
  bool has_row(int row) const { return row < LINES; }

  bool utf8_ = true;
  int colours_ = 0;  // 0 monochrome, 8 or 16
  int startup_shape_ = 1;
  int cursor_row_ = 0, cursor_col_ = 0;
  bool suspended_ = false;
  // Something was drawn since the last refresh: a flush with nothing to
  // send costs a system call for nothing (a report polls the keyboard often).
  bool dirty_ = true;
  uint8_t shadow_[25][80][2];  // what the framework has written
  std::deque<Raw> raw_back_;
  std::deque<Keystroke> ahead_;
};

void end_curses() {
  if (!isendwin()) endwin();
}

void NcursesTerminal::start() {
  // Before the screen is taken: what is wrong in a settings file is said
  // on the shell's screen, where it stays.
  load_settings();
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    platform::say(stderr, "Cannot use the terminal (TERM=%s).\n", term ? term : "");
    std::exit(1);
  }
  if (!large_enough()) {
    int lines = LINES, cols = COLS;
    endwin();
    std::fprintf(stderr,
                 "The logbook needs a terminal of at least 80 x 24; this one is %d x %d: "
                 "make the window larger (xterm -geometry 80x24, resize -s 24 80).\n",
                 cols, lines);
    std::exit(1);
  }
  std::atexit(end_curses);
  raw();  // Ctrl-C arrives as a key; never cbreak after this
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  const char* no_color = platform::setting("NO_COLOR");
  if (has_colors() && (no_color == nullptr || no_color[0] == '\0')) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
      colours_ = 16;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
      colours_ = 8;
  }
  if (colours_) {
    for (short bg = 0; bg < 8; ++bg)
      for (short fg = 0; fg < colours_; ++fg) {
        short pair = colour_pair(fg, bg, colours_);
        if (pair != 0) init_pair(pair, fg, bg);
      }
  }
  int previous = curs_set(1);
  startup_shape_ = previous == ERR ? 1 : previous;
  if (previous != ERR) curs_set(previous);
  for (auto& row : shadow_)
    for (auto& cell : row) {
      cell[0] = ' ';
      cell[1] = 0x07;
    }
}

void NcursesTerminal::draw_cell(int row, int col) {
  if (!has_row(row)) return;
  uint8_t ch = shadow_[row][col][0], attr = shadow_[row][col][1];
  CellLook look = colours_ ? colour_look(attr, colours_) : mono_look(attr);
  attr_t a = A_NORMAL;
  if (look.bold) a |= A_BOLD;
  if (look.blink) a |= A_BLINK;
  if (look.underline) a |= A_UNDERLINE;
  if (look.reverse) a |= A_REVERSE;
  if (look.invisible) ch = ' ';
  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437_unicode(ch)), 0};
    cchar_t cell;
    setcchar(&cell, text, a, look.pair, nullptr);
    mvadd_wch(row, col, &cell);
    return;
  }
  chtype glyph;
  switch (cp437_line_part(ch)) {
    case LinePart::Horizontal: glyph = ACS_HLINE; break;
    case LinePart::Vertical: glyph = ACS_VLINE; break;
    case LinePart::TopLeft: glyph = ACS_ULCORNER; break;
    case LinePart::TopRight: glyph = ACS_URCORNER; break;
    case LinePart::BottomLeft: glyph = ACS_LLCORNER; break;
    case LinePart::BottomRight: glyph = ACS_LRCORNER; break;
    case LinePart::LeftTee: glyph = ACS_LTEE; break;
    case LinePart::RightTee: glyph = ACS_RTEE; break;
    case LinePart::TopTee: glyph = ACS_TTEE; break;
    case LinePart::BottomTee: glyph = ACS_BTEE; break;
    case LinePart::Cross: glyph = ACS_PLUS; break;
    case LinePart::Block: glyph = ACS_BLOCK; break;
    case LinePart::Shade: glyph = ACS_CKBOARD; break;
    default: glyph = static_cast<unsigned char>(cp437_ascii(ch)); break;
  }
  mvaddch(row, col, glyph | a | COLOR_PAIR(look.pair));
}

void NcursesTerminal::put_cell(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= 25 || col < 0 || col >= 80) return;
  shadow_[row][col][0] = ch;
  shadow_[row][col][1] = attr;
  draw_cell(row, col);
  dirty_ = true;
}

void NcursesTerminal::clear_screen() {
  for (auto& row : shadow_)
    for (auto& cell : row) {
      cell[0] = ' ';
      cell[1] = 0x07;
    }
  erase();
  dirty_ = true;
}

void NcursesTerminal::flush() {
  if (suspended_ || !dirty_) return;
  move(has_row(cursor_row_) ? cursor_row_ : LINES - 1, cursor_col_);
  refresh();
  dirty_ = false;
}

void NcursesTerminal::suspend(bool clear) {
  if (suspended_) return;
  if (clear) {
    clear_screen();
    move(0, 0);
  } else {
    move(has_row(cursor_row_) ? cursor_row_ : LINES - 1, cursor_col_);
  }
  refresh();
  endwin();
  suspended_ = true;
}

void NcursesTerminal::resume() {
  if (!suspended_) return;
  suspended_ = false;
  // Another program had the screen: send every cell again.
  clearok(curscr, TRUE);
  dirty_ = true;
  flush();
}

bool NcursesTerminal::next_raw(bool block, Raw* raw) {
  if (!raw_back_.empty()) {
    *raw = raw_back_.front();
    raw_back_.pop_front();
    return true;
  }
  timeout(block ? -1 : 0);
  wint_t code = 0;
  int kind = get_wch(&code);
  timeout(-1);
  if (kind == ERR) return false;
  *raw = Raw{kind, code};
  return true;
}

Keystroke NcursesTerminal::wait_until_large_enough() {
  std::deque<Raw> waiting;
  while (!large_enough()) {
    erase();
    // One line down to 63 columns; curses wraps it on a narrower one.
    mvaddstr(0, 0, "Terminal smaller than 80 x 24: make it larger. Keys typed wait.");
    refresh();
    Raw raw;
    while (next_raw(true, &raw) && !(raw.kind == KEY_CODE_YES && raw.code == KEY_RESIZE)) {
      if (waiting.size() < kMaxWaitingKeys) waiting.push_back(raw);
    }
  }
  // In the order typed, ahead of anything read after them.
  raw_back_.insert(raw_back_.begin(), waiting.begin(), waiting.end());
  erase();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) draw_cell(r, c);
  clearok(curscr, TRUE);
  dirty_ = true;
  flush();
  return Keystroke{0, kScanResize};
}

// The rest of an escape sequence already sent: parameter and intermediate
// bytes, then one final byte (SS3 sequences have only the final byte).
void NcursesTerminal::skip_sequence(bool single) {
  Raw raw;
  while (next_raw(false, &raw)) {
    if (raw.kind != OK) {
      raw_back_.push_front(raw);
      return;
    }
    if (single || raw.code < 0x20 || raw.code > 0x3F) return;
  }
}

bool NcursesTerminal::next_key(bool block, Keystroke* k) {
  for (;;) {
    Raw raw;
    if (!next_raw(block, &raw)) return false;
    bool function_key = raw.kind == KEY_CODE_YES;
    if (function_key && raw.code == KEY_RESIZE) {
      *k = wait_until_large_enough();
      return true;
    }
    if (!function_key && raw.code == 27) {
      // No program uses Alt combinations: Esc with a key right behind it
      // (a fast typist, pasted text) is Esc, then that key. Only CSI or SS3
      // with more behind it is a key sequence the terminal description does
      // not know, which gives no key code.
      Raw after, third;
      if (next_raw(false, &after)) {
        bool intro = after.kind == OK && (after.code == '[' || after.code == 'O');
        if (intro && next_raw(false, &third)) {
          raw_back_.push_front(third);
          skip_sequence(after.code == 'O');
          *k = Keystroke{0, kScanUnknown};
          return true;
        }
        raw_back_.push_front(after);
      }
    }
    if (curses_keystroke(function_key, raw.code, k)) return true;
  }
}

Keystroke NcursesTerminal::read_key() {
  resume();
  flush();
  if (!ahead_.empty()) {
    Keystroke k = ahead_.front();
    ahead_.pop_front();
    return k;
  }
  Keystroke k{};
  while (!next_key(true, &k)) {
  }
  return k;
}

bool NcursesTerminal::key_waiting() {
  if (suspended_) return false;
  // What was drawn shows at once, as it would in video memory.
  flush();
  if (!ahead_.empty()) return true;
  Keystroke k{};
  if (!next_key(false, &k)) return false;
  ahead_.push_back(k);
  return true;
}

}  // namespace

Terminal& real_terminal() {
  static NcursesTerminal* terminal = [] {
    auto* t = new NcursesTerminal;
    t->start();
    return t;
  }();
  return *terminal;
}

}  // namespace platform
