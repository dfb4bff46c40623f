// SPDX-License-Identifier: MIT
#include "framework/screen/menu.h"

#include <cstring>

#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/state_reset.h"

namespace screen {

MenuState& menus() {
  static MenuState s = (platform::hook_reset([] { menus() = MenuState{}; }), MenuState{});
  return s;
}

namespace {

constexpr const char* kLegend = "^F1^ Help  ^Arrows^ Select  ^Enter^ Accept  ^Esc^ Exit > SELECT ";
constexpr int kPlainAttr = 1;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The result is also the index of the closing entry, so the table must end with a null text.
int count_entries(const MenuItem* table) {
  int n = 0;
  while (table[n].text) ++n;
  return n;
}

// The letter that chooses an entry, upper-cased; 0 when the text has none.
int hot_letter(const char* text) {
  return upper(static_cast<unsigned char>(text[hot_letter_pos(text)]));
}

// The whole text goes down first, then the hot letter is drawn over it in its own attribute.
void draw_plain(const MenuItem& item) {
  put_text(item.row, item.column, kPlainAttr, kScreenColumns, item.text);
  int at = hot_letter_pos(item.text);
  if (item.text[at])
    put_char(item.row, item.column + at, menus().hot_letter_attr,
             static_cast<unsigned char>(item.text[at]));
}

// The highlighted entry shows in capitals and in one attribute, without a marked hot letter. It is
// built in a copy, at most 80 characters long, because the item's text is const.
void draw_highlighted(const MenuItem& item, int attr) {
  char buf[kScreenColumns + 1];
  size_t n = strnlen(item.text, sizeof buf - 1);
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(upper(static_cast<unsigned char>(item.text[i])));
  buf[n] = 0;
  put_text(item.row, item.column, attr, kScreenColumns, buf);
}

// Returns the index really highlighted, after wrapping, or -1 for an empty table. A null table
// only forgets the last menu, which forces a full repaint next time.
int draw(const MenuItem* table, int index, bool accepted) {
  MenuState& m = menus();
  if (!table) {
    m.last_menu = nullptr;
    return 0;
  }
  int last = count_entries(table) - 1;
  if (last < 0) return -1;
  // Wraps at both ends: with five entries, -1 becomes 4 and 5 becomes 0.
  if (index < 0) index = last;
  if (index > last) index = 0;
  const MenuItem& closing = table[last + 1];
  int attr = accepted ? closing.column : closing.row;

  const WindowState& w = windows();
  // Everything is repainted unless this same table was drawn last and the window state has nothing
  // deferred or pending. The last_index test covers a table that has since become shorter, where
  // the old index would lie past its entries.
  if (table != m.last_menu || w.screen_deferred || w.close_pending || m.last_index > last) {
    for (int i = 0; i <= last; ++i) {
      if (i == index)
        draw_highlighted(table[i], attr);
      else
        draw_plain(table[i]);
    }
    m.last_menu = table;
  } else {
    // The old entry must be drawn before the new one: on acceptance both are usually the same
    // entry, and the highlight has to end on top.
    draw_plain(table[m.last_index]);
    draw_highlighted(table[index], attr);
  }
  m.last_index = index;
  return index;
}

}  // namespace

// Takes the first capital, digit or '!' after leading blanks, else the first character that is not
// blank: "eXit" gives 1 and "  open" gives 2. A blank or empty text gives the position of its
// terminator.
int hot_letter_pos(const char* text) {
  int start = 0;
  while (is_space(text[start])) ++start;
  for (int i = start; text[i]; ++i) {
    char c = text[i];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!') return i;
  }
  return start;
}

int draw_menu(const MenuItem* table, int index) { return draw(table, index, false); }

int draw_menu_accepted(const MenuItem* table, int index) { return draw(table, index, true); }

// Returns the index of the accepted entry, or -1 after Esc. An empty table also gives -1 on Enter,
// but then last_key() stays 0.
int run_menu(const MenuItem* table, int index, int help_number) {
  last_key() = 0;
  index = draw_menu(table, index);
  int k;
  do {
    show_legend(kLegend);
    k = upper(get_key());
    // The framework's key codes all lie below ' ', so only typed characters are matched here. The
    // first entry with the letter wins, and '?' reaches the help case only if no entry claims it.
    if (k >= ' ') {
      for (int i = 0; table[i].text; ++i)
        if (hot_letter(table[i].text) == k) return draw_menu_accepted(table, i);
    }
    switch (k) {
      case key::Up:
      case key::Left:
      // Tab moves backwards, like Up and Left; Space moves forwards.
      case key::Tab:
        index = draw_menu(table, index - 1);
        break;
      case key::Down:
      case key::Right:
      case ' ':
        index = draw_menu(table, index + 1);
        break;
      case key::Esc:
        last_key() = key::Esc;
        return -1;
      case key::F1:
      case '?':
        call_help(help_number);
        break;
      default:
        break;
    }
  } while (k != key::Enter);
  return draw_menu_accepted(table, index);
}

}  // namespace screen
