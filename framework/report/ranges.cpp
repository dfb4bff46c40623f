// SPDX-License-Identifier: MIT
#include "framework/report/ranges.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/field/date.h"
#include "framework/field/editor.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "platform/state_reset.h"

namespace report {

namespace {

// Sizes the item array in report_key_select, which holds one more slot for the closing entry.
// Labels past the 64th are not offered.
constexpr int kMaxKeyLabels = 64;

void bound_labels() {
  screen::print_at(2, 2, 1, "%s", "FROM :");
  screen::print_at(4, 2, 1, "%s", "  TO :");
}

// A date bound is typed as stored (YYMMDD); anything else is asked again.
void edit_date_bound(int row, int help_number, char* bound) {
  // An empty bound ends the loop as well as a valid date does, so either side of the range can be
  // left blank.
  do {
    field::edit_field(row, 9, 2, 6, help_number, "AA", bound);
  } while (bound[0] != '\0' && !field::valid_date(bound));
}

// The text stays in number_text between calls, so the buffer given to the TO field still holds
// what was typed for FROM. Text that is no number gives 0.
double edit_number_bound(int row, int width, int help_number) {
  auto& r = ranges();
  field::edit_field(row, 9, 2, width, help_number, "0F", r.number_text);
  return std::strtod(r.number_text, nullptr);
}

}  // namespace

RangeState& ranges() {
  static RangeState r = (platform::hook_reset(reset_ranges), RangeState{});
  return r;
}

void reset_ranges() { ranges() = RangeState{}; }

void text_range_prompt(int width, int help_number, char* from, char* to, int* off) {
  int col = 30, height = 5, win_width = width + 9, field_col = 9, from_row = 2, to_row = 4;
  // A wide field has no room beside the labels, so it starts at column 2 on the row below each
  // label, and the window grows by one row.
  if (width >= 72) {
    col = 3;
    height = 6;
    win_width = width + 2;
    field_col = 2;
    from_row = 3;
    to_row = 5;
  } else if (width >= 42) {
    // Shifts the window left as the field widens, keeping its right edge in place: width 50 gives
    // column 22 and window width 59, and the two always add up to 81.
    col = 72 - width;
  }
  screen::open_window(11, col, height, win_width);
  screen::frame_window(screen::windows().box_style, 5);
  bound_labels();
  // *off is read before it is set, so the caller must initialise it. A positive value from the
  // previous prompt means that range was abandoned, and its texts are dropped.
  if (*off > 0) {
    from[0] = '\0';
    to[0] = '\0';
  }
  *off = field::edit_field(from_row, field_col, 2, width, help_number, "AA", from,
                           {screen::key::Esc});
  // TO is asked only when FROM ended with 0; otherwise the key that left FROM stands in *off and
  // to is not edited.
  if (*off == 0)
    *off = field::edit_field(to_row, field_col, 2, width, help_number + 1, "AA", to,
                             {screen::key::Esc});
  screen::close_window();
}

void date_range_prompt(int help_number, char* from, char* to, int* off) {
  screen::open_window(11, 30, 5, 16);
  screen::frame_window(screen::windows().box_style, 5);
  bound_labels();
  if (*off > 0) {
    from[0] = '\0';
    to[0] = '\0';
  }
  edit_date_bound(2, help_number, from);
  edit_date_bound(4, help_number + 1, to);
  *off = 0;
  screen::close_window();
}

// Unlike the text and date prompts, this one never reads *off, and the old values of *from and *to
// are overwritten unseen.
void number_range_prompt(int width, int help_number, double* from, double* to, int* off) {
  screen::open_window(11, 30, 5, width + 10);
  screen::frame_window(screen::windows().box_style, 5);
  bound_labels();
  *from = edit_number_bound(2, width, help_number);
  *to = edit_number_bound(4, width, help_number + 1);
  *off = 0;
  screen::close_window();
}

void number_range_prompt(int width, int help_number, float* from, float* to, int* off) {
  double f = 0, t = 0;
  number_range_prompt(width, help_number, &f, &t, off);
  *from = static_cast<float>(f);
  *to = static_cast<float>(t);
}

int report_key_select(char** labels, int count) {
  auto& r = ranges();
  if (count > kMaxKeyLabels) count = kMaxKeyLabels;
  // With nothing to choose, the first key is reported without opening a window.
  if (count < 1) return 1;
  screen::MenuItem items[kMaxKeyLabels + 1];
  int longest = 0;
  for (int i = 0; i < count; ++i)
    longest = std::max(longest, static_cast<int>(std::strlen(labels[i])));
  // From three columns on, labels are cut to 10 characters in the caller's own strings, which must
  // be writable. The full 64 labels then need 7 * 10 + 6 + 2 = 78 columns, within the 80 of the
  // screen.
  if (count > 20) {
    for (int i = 0; i < count; ++i)
      if (std::strlen(labels[i]) > 10) labels[i][10] = '\0';
    longest = 10;
  }
  // Fills columns of ten downwards from row 4: with longest 8, entry 13 lands on row 7, column 11.
  for (int i = 0; i < count; ++i)
    items[i] = {static_cast<int16_t>(i % 10 + 4), static_cast<int16_t>((i / 10) * (longest + 1) + 2),
                labels[i]};
  items[count] = {3, 5, nullptr};

  const int columns = (count + 9) / 10;
  const char* title = " Report Key Selection ";
  int width = columns * longest + (columns - 1) + 2;
  width = std::max(width, static_cast<int>(std::strlen(title)) + 2);
  // Entries start on row 4, below title and divider, so count rows need count + 4 lines with the
  // frame; a full column of ten gives 14.
  int height = count <= 10 ? count + 4 : 14;
  screen::open_window_at(8, 40 - width / 2, height, width, &r.key_pos);
  screen::frame_window(screen::windows().box_style, 5);
  screen::print_centered(2, 2, 2, width - 2, "%s", title);
  screen::draw_divider(3, 1, 5, width);
  // The remembered choice may come from a longer list.
  if (r.key_choice >= count) r.key_choice = 0;
  int choice = screen::run_menu(items, r.key_choice, 2);
  screen::close_window();
  // Esc counts as the first key and is remembered as such, so the result alone does not tell the
  // two apart.
  if (choice < 0) choice = 0;
  r.key_choice = choice;
  return choice + 1;
}

}  // namespace report
