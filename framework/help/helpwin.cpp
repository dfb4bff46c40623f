// SPDX-License-Identifier: MIT
#include "framework/help/helpwin.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/data/datafile.h"
#include "framework/field/editor.h"
#include "framework/help/recfile.h"
#include "framework/screen/menu.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/state_reset.h"
#include "platform/visible.h"

namespace help {

// Shows one help entry at a time in a framed window that the user can scroll, move, resize,
// restyle and edit. show_help hands over to display_help, which opens the help files, loads the
// entry into the shared helpfile() state and stays in view_help until Esc. The scroll position
// lives in helpwin(), and each draw reads the text again from its start. The options menu changes
// the setup in place through a reference, so view_help must work out its limits again afterwards.
HelpWinState& helpwin() {
  static HelpWinState s = (platform::hook_reset([] { helpwin() = HelpWinState{}; }), HelpWinState{});
  return s;
}

namespace {

constexpr int kLineMax = 131;
// The longest text plus its form feed, 8192 bytes. LineReader and the form feed search stop here
// even when there is no form feed.
constexpr int kBufferSize = kHelpTextMax + 1;
constexpr const char* kScratch = "txtedit.txt";
constexpr const char* kScratchBackup = "txtedit.bak";

// Reads the help text line by line: a line ends at CR (a LF after it is
// skipped), at a lone LF, at the form feed (every line after it is empty),
// or after 131 characters.
struct LineReader {
  const char* text = helpfile().text;
  int pos = 0;
  bool at_end = false;
  char line[kLineMax + 1];
  int len = 0;

  // Leaves the next line in line, len characters without a closing zero. A run of 300 characters
  // comes out as pieces of 131, 131 and 38. After exactly 131 characters the line end is still
  // unread, so the next call gives an empty line.
  void next() {
    len = 0;
    if (at_end) return;
    while (len < kLineMax) {
      // The form feed is not consumed. Characters before it still make up a line; from the next
      // call on, len stays 0.
      if (pos >= kBufferSize || text[pos] == '\f') {
        at_end = true;
        return;
      }
      char c = text[pos++];
      if (c == '\r') {
        if (pos < kBufferSize && text[pos] == '\n') ++pos;
        return;
      }
      if (c == '\n') return;
      line[len++] = c;
    }
  }
};

// Lines as the window shows them: long lines count once per piece, so that
// the last page can always be reached.
int count_lines() {
  // "abc", CR, LF and a form feed count as 2, because the empty rest before the form feed is a
  // line too. An empty text counts as 1.
  LineReader r;
  int n = 0;
  while (!r.at_end) {
    r.next();
    ++n;
  }
  return n;
}

void draw_row(const HelpSetup& s, int row, const char* chars, int len) {
  // The two border columns hold no text. The row is filled with blanks to its end to wipe what an
  // earlier draw left there.
  int room = s.width - 2;
  int col = 0;
  for (int i = 0; i < len && col < room; ++i) {
    if (chars[i] == '\t') {
      // With tab width 8 and col 3 a tab gives 5 blanks, up to col 8. Stops count from the
      // window's left edge, not from the start of the line. A width of 0 or less gives one blank
      // and avoids a division by zero.
      int stop = s.tab_width > 0 ? s.tab_width - col % s.tab_width : 1;
      for (int k = 0; k < stop && col < room; ++k) screen::put_char(row, 2 + col++, s.text_attr, ' ');
    } else {
      screen::put_char(row, 2 + col++, s.text_attr, static_cast<unsigned char>(chars[i]));
    }
  }
  while (col < room) screen::put_char(row, 2 + col++, s.text_attr, ' ');
}

struct ViewLimits {
  int hlimit, page, lines, last_top;
};

ViewLimits limits(const HelpSetup& s) {
  ViewLimits v;
  // Far enough right that the last of 131 characters reaches the last column.
  v.hlimit = 133 - s.width;
  v.page = s.height - 2;
  v.lines = count_lines();
  v.last_top = v.lines > v.page ? v.lines - v.page + 1 : 1;
  return v;
}

const char* kViewLegend = "^Arrows^,^PgUp^,^PgDn^ Scroll text   ^F2^ Options   ^Esc^ Exit";

// The position in this list is the case number in help_options, so both must change together.
const screen::MenuItem kOptions[] = {
    {2, 2, "Resize window"}, {3, 2, "Move window  "}, {4, 2, "Edit text    "},
    {5, 2, "Change setup "}, {6, 2, "Save setup   "}, {3, 5, nullptr},
};

// The positions are the case numbers in help_setup_dialog; kTabItem must stay the index of the tab
// entry.
const screen::MenuItem kSetupItems[] = {
    {3, 3, "Style of box     "}, {4, 3, "Attribute of box "}, {7, 3, "Display Attribute"},
    {8, 3, "Tab setting      "}, {3, 5, nullptr},
};
constexpr int kTabItem = 3;

void delete_scratch() {
  ::unlink(kScratch);
  ::unlink(kScratchBackup);
}

}  // namespace

// Keeps the name up to its first dot, at most 59 characters: "help.dat" gives "help". A null or
// empty name turns help off, since show_help returns on an empty one.
void set_help_file(const char* name) {
  HelpWinState& w = helpwin();
  size_t n = 0;
  while (name && name[n] && name[n] != '.' && n + 1 < sizeof w.help_file) ++n;
  if (name) std::memcpy(w.help_file, name, n);
  w.help_file[n] = '\0';
  screen::set_help_handler(show_help);
}

void set_editor_name(const char* name) {
  std::snprintf(helpwin().editor_name, sizeof helpwin().editor_name, "%s", name ? name : "");
}

// A variable that is set but empty is passed over. The fallback is a pointer into helpwin()
// itself, which edit_help_text compares to tell the program's default from the user's environment.
const char* editor_name() {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return helpwin().editor_name;
}

void show_help(int help_number) {
  HelpWinState& w = helpwin();
  // F1 in a field of the help window's own dialogs would reuse the open
  // files and the text being edited: one display at a time.
  if (w.help_file[0] == '\0' || w.showing) return;
  int old = screen::set_cursor_mode(0);
  w.showing = true;
  display_help(w.help_file, help_number);
  w.showing = false;
  screen::set_cursor_mode(old);
}

// Returns 1 once the entry was shown, 0 for number 0, a failed open or an entry that cannot be
// read. Each way out after a successful help_open closes the files again.
int display_help(const char* name, int help_number) {
  if (help_number == 0) return 0;
  HelpFileState& h = helpfile();
  h.current_number = help_number;
  char base[16];
  size_t n = 0;
  while (name[n] && name[n] != '.' && n + 1 < sizeof base) ++n;
  std::memcpy(base, name, n);
  base[n] = '\0';
  std::snprintf(h.base, sizeof h.base, "%s", base);

  if (!help_open(base, help_number)) return 0;
  if (!read_index(help_number)) {
    // The index is extended only if the user answers F10, and must then be read again because the
    // first read failed.
    if (help_error_line(0) != screen::key::F10 || !extend_index(help_number) ||
        !read_index(help_number)) {
      help_close(base);
      return 0;
    }
  }
  if (!read_hdr(h.current) || !read_help(h.current)) {
    help_close(base);
    return 0;
  }
  // These values come from the file, so they are brought into range before limits and draw_row
  // compute with them.
  hold_on_screen(&h.setup);
  view_help(h.setup);
  help_close(base);
  return 1;
}

namespace {
// One line or one column on, unless that is past lo or hi (a limit that
// shrank under the position holds it where it is).
void step(int& value, int delta, int lo, int hi) {
  // If a resize lowers last_top from 21 to 16 while top_line is 18, Down leaves it at 18 and Up
  // still goes to 17.
  if (delta < 0 ? value > lo : value < hi) value += delta;
}
}  // namespace

void view_help(HelpSetup& setup) {
  HelpWinState& w = helpwin();
  ViewLimits v = limits(setup);
  screen::open_framed(setup);
  w.top_line = 1;
  w.shift = 0;
  w.end_mark = false;
  screen::show_legend(kViewLegend);
  bool draw = true;
  while (true) {
    if (draw) draw_help_text(setup);
    draw = true;
    int k = screen::get_key();
    switch (k) {
      case screen::key::Esc:
        screen::close_window();
        return;
      case screen::key::Up: step(w.top_line, -1, 1, v.last_top); break;
      case screen::key::Down: step(w.top_line, 1, 1, v.last_top); break;
      case screen::key::PgUp: w.top_line = std::max(1, w.top_line - (v.page - 1)); break;
      case screen::key::PgDn: w.top_line = std::min(v.last_top, w.top_line + (v.page - 1)); break;
      case screen::key::Left: step(w.shift, -1, 0, v.hlimit); break;
      case screen::key::Right: step(w.shift, 1, 0, v.hlimit); break;
      case screen::key::Home:
        w.top_line = 1;
        w.shift = 0;
        break;
      case screen::key::End:
        w.top_line = v.last_top;
        w.shift = 0;
        break;
      case screen::key::F2:
        help_options(setup);
        screen::show_legend(kViewLegend);
        // A resize or an edit can change the page, the width and the line count; the frame is
        // drawn again for a changed style or attribute.
        v = limits(setup);
        screen::frame_window(setup.frame_style, setup.frame_attr);
        break;
      default:
        draw = false;
        continue;
    }
    // The mark lasts for one draw, so it is set again after each handled key at the bottom. A text
    // that fits on one page gets it after the first such key, not on the opening draw.
    if (w.top_line == v.last_top && helpfile().text[0] != '\f') w.end_mark = true;
  }
}

void draw_help_text(const HelpSetup& setup) {
  HelpWinState& w = helpwin();
  LineReader r;
  // Leaves the reader on line top_line, which the loop below draws before it reads on.
  for (int i = 0; i < w.top_line; ++i) r.next();
  for (int row = 2; row <= setup.height - 1; ++row) {
    // A line shorter than the shift has nothing left to show and becomes a blank row.
    int skip = w.shift < r.len ? w.shift : r.len;
    draw_row(setup, row, r.line + skip, r.len - skip);
    r.next();
  }
  if (w.end_mark) {
    static const char kEnd[] = "*** End of Help ***";
    draw_row(setup, setup.height - 1, kEnd, sizeof kEnd - 1);
    w.end_mark = false;
  }
}

void help_options(HelpSetup& setup) {
  int choice = 2;
  while (true) {
    // Held at row 17 and column 65, the menu of 7 by 15 cells ends at row 23 and column 79.
    screen::open_window(setup.row + 1 < 17 ? setup.row + 1 : 17,
                        setup.column + 2 < 65 ? setup.column + 2 : 65, 7, 15);
    screen::frame_window(0, 1);
    bool reopen = false;
    while (!reopen) {
      int c = screen::run_menu(kOptions, choice, 0);
      switch (c) {
        case 0:
          // The menu closes before the resize, since draw_help_text must write into the help
          // window. It reopens afterwards because its place follows the setup, with the move entry
          // selected next.
          screen::close_window();
          screen::resize_window(setup, [&] { draw_help_text(setup); });
          choice = 1;
          reopen = true;
          break;
        case 1:
          screen::close_window();
          screen::move_window(setup, [&] { draw_help_text(setup); });
          choice = 0;
          reopen = true;
          break;
        case 2:
          screen::close_window();
          edit_help_text();
          return;
        case 3:
          help_setup_dialog(setup);
          choice = 4;
          break;
        case 4:
          // write_hdr is told only which entry; the setup changed here is helpfile().setup, passed
          // down by display_help.
          write_hdr(helpfile().current);
          screen::close_window();
          return;
        default:
          screen::close_window();
          return;
      }
    }
  }
}

void help_setup_dialog(HelpSetup& setup) {
  screen::show_legend("^Arrows^ Select  ^Space^ Toggle  ^Esc^ Exit");
  // The sample box is drawn in the shared box_style, so the dialog borrows it and puts it back on
  // Esc. The changes to setup itself have no undo.
  int saved_style = screen::windows().box_style;
  screen::open_window(setup.row + 2 < 14 ? setup.row + 2 : 14,
                      setup.column + 4 < 49 ? setup.column + 4 : 49, 10, 31);
  screen::frame_window(1, 1);
  screen::windows().box_style = setup.frame_style;
  screen::draw_box(2, 22, setup.frame_attr, 4, 8);
  screen::put_char(7, 22, setup.text_attr, '*');
  screen::print_at(8, 22, 1, "%d", setup.tab_width);
  int sel = 0;
  while (true) {
    sel = screen::draw_menu(kSetupItems, sel);
    int k = screen::get_key();
    if (k != ' ' && k != screen::key::Esc && sel == kTabItem)
      screen::print_at(8, 22, 1, "%d", setup.tab_width);
    switch (k) {
      case screen::key::Down:
      case screen::key::Enter:
        // sel may leave the list here, to 4 or to -1; draw_menu returns the value used as the next
        // selection.
        ++sel;
        break;
      case screen::key::Up:
        --sel;
        break;
      case screen::key::Home:
        sel = 0;
        break;
      case screen::key::End:
        sel = kTabItem;
        break;
      case ' ':
        switch (sel) {
          case 0: {
            int style = screen::windows().box_style + 1;
            if (style >= screen::kBoxStyles) style = 0;
            screen::windows().box_style = style;
            setup.frame_style = static_cast<int16_t>(style);
            screen::draw_box(2, 22, setup.frame_attr, 4, 8);
            break;
          }
          case 1:
            setup.frame_attr = static_cast<int16_t>((setup.frame_attr + 1) % 16);
            screen::draw_box(2, 22, setup.frame_attr, 4, 8);
            break;
          case 2:
            setup.text_attr = static_cast<int16_t>((setup.text_attr + 1) % 16);
            screen::put_char(7, 22, setup.text_attr, '*');
            break;
          default:
            // Runs through 1 to 8: 3 becomes 4, and 8 goes back to 1.
            setup.tab_width = static_cast<int16_t>(setup.tab_width % 8 + 1);
            screen::print_field(8, 22, 2, 8, "%d", setup.tab_width);
            break;
        }
        break;
      case screen::key::Esc:
        screen::close_window();
        screen::windows().box_style = saved_style;
        return;
      default:
        break;
    }
    if (sel == kTabItem || sel < 0) screen::print_at(8, 22, 2, "%d", setup.tab_width);
  }
}

int edit_help_text() {
  HelpFileState& h = helpfile();
  delete_scratch();
  const char* name = editor_name();
  if (name[0] == '\0') {
    ask_editor();
    name = editor_name();
    if (name[0] == '\0') return 0;
  }
  // The text with its form feed; a full 8191-byte text has it in the last
  // byte of the buffer.
  const void* ff = std::memchr(h.text, '\f', kBufferSize);
  // Counts the form feed: "abc" and its form feed give 4.
  int length = 0;
  if (ff != nullptr)
    length = static_cast<int>(static_cast<const char*>(ff) - h.text) + 1;
  else
    data::show_message("No FormFeed in buffer_size");
  screen::restore_screen();
  write_scratch(kScratch, length);
  // Cleared so that the message below cannot report an error from some earlier call.
  errno = 0;
  int status = platform::os().spawn_wait(name, kScratch);
  char tried[64];
  std::snprintf(tried, sizeof tried, "%s", name);
  // Only the program's own default falls back to vi. The pointer comparison rules out a name from
  // VISUAL or EDITOR, even one spelled the same.
  if (status == -1 && name == helpwin().editor_name && std::strcmp(name, kDefaultEditor) == 0) {
    errno = 0;
    status = platform::os().spawn_wait(kFallbackEditor, kScratch);
    std::snprintf(tried, sizeof tried, "%s, then %s", kDefaultEditor, kFallbackEditor);
  }
  if (status == -1) {
    // The command is named: the operator must know what to install or set.
    platform::say(stderr, "Error from editor call: %s: %s\n", tried, std::strerror(errno));
    std::fflush(stderr);
    // Waits for input so that the message can be read before the screen is painted over it.
    std::getchar();
    screen::redraw_all();
    delete_scratch();
    return 0;
  }
  replace_entry();
  draw_help_text(h.setup);
  screen::redraw_all();
  return 1;
}

void ask_editor() {
  HelpWinState& w = helpwin();
  screen::open_window(9, 30, 7, 20);
  screen::frame_window(screen::windows().box_style, 5);
  screen::draw_divider(3, 1, 5, 20);
  screen::print_at(2, 2, 2, " Editor Selection ");
  screen::print_at(5, 3, 1, "Name: ");
  // Edits the stored default in place, so the name also serves later edits; left empty, it makes
  // edit_help_text give up.
  field::edit_field(5, 9, 2, 10, 14, "AA", w.editor_name, {screen::key::Esc});
  screen::close_window();
}

void reset_state() {
  helpwin() = HelpWinState{};
  reset_recfiles();
  helpfile() = HelpFileState{};
}

}  // namespace help
