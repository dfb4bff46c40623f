// The terminal on ncursesw: a PC text screen drawn with colour pairs or
// monochrome attributes, code page 437 shown as Unicode, BIOS-like keys.
#include "platform/ncurses_terminal.h"
#include "platform/settings.h"

#include <langinfo.h>
#include <ncursesw/curses.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace platform {

namespace {

// Code page 437 in Unicode, all 256 codes (0 shows as a space).
const uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII stand-ins for 80h..FFh where no line-drawing part fits.
const char kAscii[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "################"
    "################"
    "################"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";

short pc_to_curses(int c) { return static_cast<short>(((c & 1) << 2) | (c & 2) | ((c & 4) >> 2)); }

}  // namespace

uint32_t cp437_unicode(uint8_t b) { return kCp437[b]; }

int cp437_from_unicode(uint32_t u) {
  if (u < 0x80) return -1;
  for (int b = 0x80; b < 0x100; ++b)
    if (kCp437[b] == u) return b;
  return -1;
}

char cp437_ascii(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return static_cast<char>(b);
  if (b >= 0x80) return kAscii[b - 0x80];
  switch (b) {
    case 0x00: return ' ';
    case 0x10: case 0x1A: return '>';
    case 0x11: case 0x1B: return '<';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0x07: case 0x09: return 'o';
    default: return '*';
  }
}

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
    std::fprintf(stderr, "Cannot use the terminal (TERM=%s).\n", term ? term : "");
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
