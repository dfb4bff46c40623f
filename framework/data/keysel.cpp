// SPDX-License-Identifier: MIT
#include "framework/data/keysel.h"

#include <cstring>
#include <vector>

#include "framework/data/datafile.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"

namespace data {

KeySelState& keysel() {
  static KeySelState s = (platform::hook_reset([] { keysel() = KeySelState{}; }), KeySelState{});
  return s;
}

namespace {

constexpr int kKeyHelp = 2;
constexpr int kMatchHelp = 3;
constexpr int kPerColumn = 10;
constexpr int kShortLabel = 10;

const screen::MenuItem kMatchMenu[] = {
    {4, 2, "Partial Key Match"},
    {5, 2, "Exact Key Match"},
    {3, 3, nullptr},
};

}  // namespace

int select_match(int row, int col, int* match_out) {
  KeySelState& s = keysel();
  screen::open_window_at(row, col, 6, 21, &s.match_pos);
  screen::frame_window(screen::windows().box_style, 5);
  screen::draw_divider(3, 1, 5, 21);
  screen::put_text(2, 2, 2, 19, " Type of Key Match ");
  int choice = screen::run_menu(kMatchMenu, s.match_choice, kMatchHelp);
  screen::close_window();
  if (choice < 0) {
    s.match_choice = 0;
    return 0;
  }
  s.match_choice = choice;
  *match_out = choice;
  return 1;
}

void select_key(KeyEntry* list, int count, int* key_out, int* match_out) {
  KeySelState& s = keysel();
  std::vector<int> active;
  int longest = 0;
  for (int i = 0; i < count; ++i) {
    if (!list[i].active) continue;
    active.push_back(i);
    int len = static_cast<int>(std::strlen(list[i].label));
    if (len > longest) longest = len;
  }
  int n = static_cast<int>(active.size());

  if (n == 0) {
    show_message("There are no ACTIVE KEYED FIELDS for this Program");
    *key_out = -1;
    return;
  }
  if (n == 1) {
    *key_out = select_match(8, 28, match_out) ? active[0] + 1 : -1;
    return;
  }

  // Three columns or more would not fit: labels are cut to ten.
  if (n > 2 * kPerColumn) {
    for (int i : active)
      if (std::strlen(list[i].label) > static_cast<size_t>(kShortLabel)) list[i].label[kShortLabel] = 0;
    longest = kShortLabel;
  }
  std::vector<screen::MenuItem> menu;
  menu.reserve(n + 1);
  for (int j = 0; j < n; ++j) {
    int column = 2 + (j / kPerColumn) * (longest + 1);
    menu.push_back({static_cast<int16_t>(j % kPerColumn + 4), static_cast<int16_t>(column),
                    list[active[j]].label});
  }
  menu.push_back({3, 5, nullptr});

  int columns = (n + kPerColumn - 1) / kPerColumn;
  int width = columns * (longest + 1) + 1;
  if (width < 17) width = 17;
  int height = n > kPerColumn ? 14 : n + 4;

  screen::open_window_at(8, 40 - width / 2, height, width, &s.key_pos);
  screen::frame_window(screen::windows().box_style, 5);
  screen::print_centered(2, 2, 2, width - 2, "%s", " Key Selection ");
  screen::draw_divider(3, 1, 5, width);

  for (;;) {
    int choice = screen::run_menu(menu.data(), s.key_choice, kKeyHelp);
    if (choice < 0) {
      s.key_choice = 0;
      *key_out = -1;
      break;
    }
    s.key_choice = choice;
    if (select_match(10, 30, match_out)) {
      *key_out = active[choice] + 1;
      break;
    }
  }
  screen::close_window();
}

}  // namespace data
