// SPDX-License-Identifier: MIT
#include "programs/logmenu/logmenu.h"

#include <cctype>
#include <cstring>

#include "framework/chain/chain.h"
#include "framework/field/editor.h"
#include "framework/help/helpwin.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"

namespace logmenu {

const MainMenuEntry kMenu[] = {
    {1, 14, 11, "Log book", 11},
    {1, 16, 9, "Quick Report", 11},
    {1, 18, 9, "Full Report", 11},
    {1, 20, 12, "EXIT", 11},
    {-1, 0, 0, nullptr, 0},
};

const char* const kPrograms[] = {"logedit", "listrep", "fullrep", ""};

const control::ScreenProgram kProgram = {
    "logmenu",
    "The logbook's main menu: starts the entry program and the two reports.",
    "logmenu.hlp",
    screen::kColourTable,
    screen::kMonoTable,
};

namespace {

constexpr int kSelected = 2, kHotLetter = 5, kPanel = 13, kTitle = 14, kSecondBox = 12,
              kMenuBox = 11;

// Box parts within a style.
enum { TopRight = 1, TopLeft, BottomLeft, BottomRight, LeftTee, RightTee, Horizontal,
       Vertical, Cross, BottomTee, TopTee };

const char* const kLegend = "^F1^ Help  ^Arrows^ Select  ^Enter^ Invoke  ^Esc^ Exit> SELECT ";

int entry_count() {
  int n = 0;
  while (kMenu[n].group != -1) ++n;
  return n;
}

bool is_hot(char c) {
  return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
}

int box(int style, int part) { return style * 11 + part; }

void boxed_box(int row, int col, int attr, int height, int width, int style) {
  auto& w = screen::windows();
  int saved = w.box_style;
  w.box_style = style;
  screen::draw_box(row, col, attr, height, width);
  w.box_style = saved;
}

void paint_panel() {
  const int a = kPanel + screen::BOX;
  screen::fill_rect(1, 1, kPanel, 23, 80);
  // Single lines along the top and bottom, double side walls two columns wide.
  screen::put_run(1, 3, a, 76, box(2, Horizontal));
  screen::put_run(23, 3, a, 76, box(2, Horizontal));
  for (int col : {1, 2, 79, 80}) screen::put_column_run(2, col, a, 21, box(2, Vertical));
  screen::put_char(1, 1, a, box(2, TopLeft));
  screen::put_char(1, 2, a, box(2, TopTee));
  screen::put_char(1, 79, a, box(2, TopTee));
  screen::put_char(1, 80, a, box(2, TopRight));
  screen::put_char(23, 1, a, box(2, BottomLeft));
  screen::put_char(23, 2, a, box(2, BottomTee));
  screen::put_char(23, 79, a, box(2, BottomTee));
  screen::put_char(23, 80, a, box(2, BottomRight));

  // "QSO JOURNAL", one letter to a box.
  const char* title = "QSOJOURNAL";
  const int columns[] = {7, 13, 19, 28, 34, 40, 46, 52, 58, 64};
  for (int i = 0; i < 10; ++i) {
    boxed_box(3, columns[i], kTitle, 3, 3, 2);
    screen::put_char(4, columns[i] + 1, kTitle, title[i]);
  }

  screen::put_run(10, 18, a, 45, box(3, Horizontal));

  boxed_box(13, 7, kMenuBox, 9, 16, 0);
  screen::fill_rect(14, 8, kMenuBox, 7, 14);
  boxed_box(14, 51, kSecondBox, 6, 23, 2);
  screen::fill_rect(15, 52, kSecondBox, 4, 21);
}

void draw_entry(int index, bool selected) {
  const MainMenuEntry& e = kMenu[index];
  if (selected) {
    screen::put_text(e.row, e.column, kSelected, 80, e.label);
    return;
  }
  screen::put_text(e.row, e.column, e.attribute, 80, e.label);
  int pos = 0;
  for (int i = 0; e.label[i] != '\0'; ++i) {
    if (is_hot(e.label[i])) {
      pos = i;
      break;
    }
  }
  if (e.label[0] != '\0') screen::put_char(e.row, e.column + pos, kHotLetter, e.label[pos]);
}

// The entry whose hot key this is, or -1.
int find_hot(int key) {
  const int up = std::toupper(key);
  for (int i = 0; kMenu[i].group != -1; ++i)
    for (const char* p = kMenu[i].label; *p != '\0'; ++p)
      if (is_hot(*p) && *p == up) return i;
  for (int i = 0; kMenu[i].group != -1; ++i) {
    char first = kMenu[i].label[0];
    if (first != '\0' && (first == std::tolower(key) || first == up)) return i;
  }
  return -1;
}

}  // namespace

MenuProgramState& state() {
  static MenuProgramState s =
      (platform::hook_reset([] { state() = MenuProgramState{}; }), MenuProgramState{});
  return s;
}

void run() {
  auto& st = state();
  const int count = entry_count();
  control::start_screen(kProgram);
  paint_panel();
  for (int i = 0; i < count; ++i)
    if (kMenu[i].group == 1) draw_entry(i, false);

  st.selected = 0;
  for (;;) {
    screen::show_legend(kLegend);
    draw_entry((st.selected + count - 1) % count, false);
    draw_entry((st.selected + 1) % count, false);
    draw_entry(st.selected, true);
    int k = screen::get_key();
    if (k == screen::key::Enter) control::chain_program("LOGDIR", kPrograms[st.selected]);
    draw_entry(st.selected, false);
    switch (k) {
      case screen::key::Esc:
        control::chain_program("LOGDIR", "sysmenu");
      case screen::key::Up:
      case screen::key::Left:
      case screen::key::Tab:
        st.selected = (st.selected + count - 1) % count;
        break;
      case screen::key::Down:
      case screen::key::Right:
      case ' ':
        st.selected = (st.selected + 1) % count;
        break;
      case screen::key::F1:
        help::show_help(1);
        break;
      default:
        if (k > 0 && k < 128 && std::isalnum(k)) {
          int hot = find_hot(k);
          if (hot >= 0) st.selected = hot;
        }
        break;
    }
  }
}

}  // namespace logmenu
