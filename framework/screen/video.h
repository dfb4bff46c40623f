// SPDX-License-Identifier: MIT
// Video state, attribute table, cursor, the keyboard reader with the
// framework's key codes, and the drawing operations into the current window.
#pragma once
#include <cstdint>

namespace screen {

// Key codes delivered by get_key.
namespace key {
constexpr int Enter = 1, Tab = 2, Esc = 3, Backspace = 4, F1 = 5, F2 = 6, F3 = 7, F4 = 8,
              F5 = 9, F6 = 10, F7 = 11, F8 = 12, F9 = 13, F10 = 14, Left = 15, Right = 16,
              Up = 17, Down = 18, Ins = 19, Del = 20, Home = 21, End = 22, PgUp = 23,
              PgDn = 24;
}

// The 80 x 25 text screen. Windows use its first 24 lines; the last of them
// doubles as the legend line. Screen rows and columns count from 0.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kWindowLines = 24;
constexpr int kLegendRow = kWindowLines - 1;
// One line of cells: a character byte and an attribute value byte each.
constexpr int kLineBytes = 2 * kScreenColumns;

// Attribute value bit: the character argument indexes the box-character table.
constexpr int BOX = 16;

// The default attribute tables, which the logbook's programs also use as
// their own (logedit with two slots of its own).
inline constexpr uint8_t kColourTable[16] = {0x00, 0x03, 0x6F, 0x2F, 0x13, 0x0F, 0x6E, 0x0C,
                                             0x1F, 0x0E, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F};
inline constexpr uint8_t kMonoTable[16] = {0x00, 0x07, 0x70, 0x01, 0x87, 0x0F, 0xF0, 0x09,
                                           0x8F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

struct VideoState {
  int mode = 0;
  uint16_t segment = 0;           // B800h, or B000h in mode 7
  int last_column = kScreenColumns - 1;
  int last_row = kScreenRows - 1;
  int colour_mode = 0;            // 1 in mode 3
  int snow_wait = 0;              // no retrace wait on a terminal
  int startup_shape = 1;          // curs_set value found at start
  int cursor_mode = -999;
  int remembered_cursor_mode = -999;
  char fill_char = ' ';
  uint8_t attr_table[16] = {};
  int visible_shape = 1;          // curs_set values for shown and hidden
  int hidden_shape = 0;
  bool handed_back = false;       // restore_screen gave the terminal away
  char format_buf[82] = {};       // shared by the formatting operations
  bool (*idle_work)() = nullptr;  // set_idle_work
  int last_key = 0;               // key that ended the last field or menu
  int pushed_key = 0;             // handed back by unget_key, read first
  void (*help_handler)(int help_number) = nullptr;  // F1 in menus and fields
};
VideoState& video();               // the one video state
inline uint8_t* attr_table() { return video().attr_table; }
inline int colour_mode() { return video().colour_mode; }
inline int& last_key() { return video().last_key; }
void set_attr_table(const uint8_t table[16]);

int video_init();
int set_cursor_mode(int mode);
void set_cursor_pos(int row, int col);   // screen coordinates from 0
void goto_cell(int row, int col);        // window coordinates from 1
void restore_screen();
// Takes the terminal back when restore_screen had handed it over.
void take_back_screen();
void put_cell(int row, int col, int attr, int ch);  // screen coordinates from 0
int get_key();
int poll_key();
// While no key is waiting, get_key runs the program's idle work, one short
// step a call (true while more is left), before it waits for the key; so
// long work goes on meanwhile and a key waits one step at most.
void set_idle_work(bool (*step)());
// The next get_key or poll_key returns code first: a program that looked at
// a key before the field that takes it (one key at most).
void unget_key(int code);
// F1 help for menus and fields: the help layer installs its display; none
// installed, F1 shows nothing.
void set_help_handler(void (*handler)(int help_number));
void call_help(int help_number);

// Drawing into the current window (window coordinates from 1; row 0 is the
// legend line). A cell outside the window is dropped.
void put_char(int row, int col, int attr, int ch);
void put_run(int row, int col, int attr, int count, int ch);
void put_column_run(int row, int col, int attr, int count, int ch);
void fill_rect(int row, int col, int attr, int rows, int cols);
int put_text(int row, int col, int attr, int limit, const char* text);
int put_field(int row, int col, int attr, int width, const char* text);
int print_at(int row, int col, int attr, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
int print_field(int row, int col, int attr, int width, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
int print_centered(int row, int col, int attr, int width, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

// Tests: back to the state at program start (also empties the window stack).
void reset_state();

}  // namespace screen
