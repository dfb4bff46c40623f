// SPDX-License-Identifier: MIT
#include "framework/screen/window.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "framework/control/control.h"
#include "framework/screen/video.h"
#include "platform/terminal.h"
#include "platform/state_reset.h"

namespace screen {

// Parts 1..11 of each style: corners TR TL BL BR, tees L R, horizontal,
// vertical, cross, tees bottom and top.
const uint8_t box_chars[78] = {
    0x00,
    0xBF, 0xDA, 0xC0, 0xD9, 0xC3, 0xB4, 0xC4, 0xB3, 0xC5, 0xC1, 0xC2,
    0xB8, 0xD5, 0xD4, 0xBE, 0xC6, 0xB5, 0xCD, 0xB3, 0xD8, 0xCF, 0xD1,
    0xB7, 0xD6, 0xD3, 0xBD, 0xC7, 0xB6, 0xC4, 0xBA, 0xD7, 0xD0, 0xD2,
    0xBB, 0xC9, 0xC8, 0xBC, 0xCC, 0xB9, 0xCD, 0xBA, 0xCE, 0xCA, 0xCB,
    0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB,
    '+',  '+',  '+',  '+',  '+',  '+',  '-',  '|',  '+',  '+',  '+',
    ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ',
};

WindowState& windows() {
  // The comma expression registers reset_windows once, on first use, and then yields an empty
  // state. hook_reset must not run the hook at once, since reset_windows calls windows() again
  // while state is still being built.
  static WindowState state = (platform::hook_reset(reset_windows), WindowState{});
  return state;
}

CellBuffer::CellBuffer(size_t bytes) : p_(static_cast<uint8_t*>(control::alloc_zeroed(bytes))) {}

namespace {

int width_of(const Window* w) { return w->row_bytes / 2; }
int shown_width(const Window* w) { return w->shown_row_bytes / 2; }

// Rows count from 1 and lie row_bytes apart, the full width even where less is shown. In a window
// 20 cells wide, row 3 starts at byte 2 * 40 = 80.
uint8_t* row_cells(Window* w, int row) { return w->cells + (row - 1) * w->row_bytes; }

// The table holds bare pointers into the current window's buffers, so it has to be rebuilt when
// the current window changes or its buffers are freed. Entry 0 is null until there is a legend,
// and rows past the window's height stay null.
void rebuild_row_table() {
  WindowState& s = windows();
  std::memset(s.row_table, 0, sizeof s.row_table);
  Window* w = s.current_window;
  if (w == nullptr) return;
  s.row_table[0] = w->legend;
  for (int r = 1; r <= w->height && r <= kWindowLines; ++r) s.row_table[r] = row_cells(w, r);
}

// count may run over row ends because rows lie back to back; the blank row starts over after
// kScreenColumns cells.
void fill_blank(uint8_t* cells, int count) {
  const uint8_t* blank = windows().blank_row;
  for (int i = 0; i < count; ++i) {
    cells[2 * i] = blank[2 * (i % kScreenColumns)];
    cells[2 * i + 1] = blank[2 * (i % kScreenColumns) + 1];
  }
}

// Links rec directly above the current window and makes it current.
void add_record(Window* rec) {
  // Expects a null current window only with an empty list, since records already linked would be
  // lost otherwise. The deferral set here lets store_cell write without tracking until
  // refresh_screen composes the rows.
  WindowState& s = windows();
  if (s.current_window == nullptr) {
    rec->next = nullptr;
    s.window_list = rec;
  } else {
    rec->next = s.current_window->next;
    s.current_window->next = rec;
  }
  s.current_window = rec;
  s.screen_deferred = true;
  rebuild_row_table();
}

// A record from alloc_zeroed, like its buffers.
Window* new_record() { return new (control::alloc_zeroed(sizeof(Window))) Window{}; }

// Gives a buffer of bytes to owner and returns where it is.
uint8_t* own(CellBuffer& owner, size_t bytes) {
  owner = CellBuffer(bytes);
  return owner.get();
}

void free_window(Window* w) {
  // The record was built by placement new, so its destructor is run by hand to free the buffers
  // before the record's own memory goes.
  w->~Window();
  std::free(w);
}

bool wholly_off_screen(const Window* w) {
  return w->screen_row + w->shown_height <= 0 || w->screen_col >= kScreenColumns ||
         w->screen_col + shown_width(w) <= 0 || w->screen_row >= kWindowLines;
}

// Unlinks w (prev is the window below it, or null) and frees it, leaving
// its last position in its WindowPos.
void release(Window* w, Window* prev) {
  // If w was current, the window below takes over, or the one above when w was at the bottom. A
  // caller walking the list must read w->next beforehand.
  WindowState& s = windows();
  if (prev == nullptr) {
    s.window_list = w->next;
    if (s.current_window == w) s.current_window = w->next;
  } else {
    prev->next = w->next;
    if (s.current_window == w) s.current_window = prev;
  }
  // A later flush_tracked_row would otherwise use the freed record.
  if (s.tracked_window == w) {
    s.tracked_window = nullptr;
    s.tracked_row = -1;
  }
  if (w->pos != nullptr) {
    if (wholly_off_screen(w)) {
      // Column 0 with row 0 stands for no remembered place, so open_window_at then keeps the row
      // and column it is given.
      w->pos->column = 0;
      w->pos->row = 0;
    } else {
      // The column is stored from 1 and the row from 0: screen_col 9 and screen_row 4 are kept as
      // 10 and 4, which open_window_at turns back into 9 and 4.
      w->pos->column = static_cast<int8_t>(w->screen_col + 1);
      w->pos->row = static_cast<int8_t>(w->screen_row);
    }
  }
  free_window(w);
}

// The nearest window below w that is not closing, or null.
Window* open_window_below(Window* w) {
  // Records link upward only, so this walks from the bottom and keeps the last match before w.
  Window* found = nullptr;
  for (Window* p = windows().window_list; p != nullptr && p != w; p = p->next)
    if (!(p->flags & WIN_CLOSING)) found = p;
  return found;
}

// A record that shows what from shows and owns nothing yet.
Window* copy_record(const Window* from) {
  Window* rec = new_record();
  // Assigning through the base type copies the fields but not the owning buffers. cells and legend
  // still point into from's memory until the caller moves or replaces the buffers; add_record sets
  // next anew.
  static_cast<WindowFields&>(*rec) = *from;
  return rec;
}

}  // namespace

int window_height() {
  Window* w = windows().current_window;
  return w ? w->height : 0;
}

int window_width() {
  Window* w = windows().current_window;
  return w ? width_of(w) : 0;
}

// Compares the tracked row with the snapshot store_cell took before the row's first change, and
// puts out the cells that differ without composing the windows.
void flush_tracked_row() {
  WindowState& s = windows();
  if (s.tracked_row < 0) return;
  Window* w = s.tracked_window;
  int row = s.tracked_row;
  // Tracking ends before the checks below, so a row that cannot be shown is dropped rather than
  // tried again.
  s.tracked_row = -1;
  s.tracked_window = nullptr;
  if (w == nullptr) return;
  int srow, scol, n;
  const uint8_t* cells;
  if (row == 0) {
    if (w->legend == nullptr) return;
    srow = kLegendRow;
    scol = 0;
    n = kScreenColumns;
    cells = w->legend;
  } else {
    srow = w->screen_row + row - 1;
    scol = w->screen_col;
    n = shown_width(w) < kSnapshotCells ? shown_width(w) : kSnapshotCells;
    cells = row_cells(w, row);
  }
  // A window can reach past the top or bottom of the screen; its hidden rows change in memory
  // only.
  if (srow < 0 || srow > kLegendRow) return;
  const uint8_t* snap = s.tracked_snapshot;
  for (int i = 0; i < n; ++i) {
    if (cells[2 * i] != snap[2 * i] || cells[2 * i + 1] != snap[2 * i + 1])
      put_cell(srow, scol + i, cells[2 * i + 1], cells[2 * i]);
  }
}

// Writes one cell into the current window's buffer, ignoring positions outside it. The screen
// follows later: through the tracked row's snapshot, or through refresh_screen while the screen is
// deferred.
void store_cell(int row, int col, int attr, int ch) {
  WindowState& s = windows();
  Window* w = s.current_window;
  if (w == nullptr || col < 1) return;
  uint8_t* cell;
  if (row == 0) {
    if (w->legend == nullptr || col > kScreenColumns) return;
    cell = w->legend + 2 * (col - 1);
  } else {
    if (row < 1 || row > w->height || col > width_of(w)) return;
    cell = row_cells(w, row) + 2 * (col - 1);
  }
  if (!s.screen_deferred) {
    // There is one snapshot, so the row it belongs to must be put out before another row can be
    // tracked.
    if (s.tracked_row >= 0 && (s.tracked_row != row || s.tracked_window != w)) flush_tracked_row();
    // refresh_screen rebuilds the old screen from the windows' cells, so a pending close has to be
    // settled while those cells still match what is shown.
    if (s.close_pending) refresh_screen();
    if (s.tracked_row < 0) {
      int n = row == 0 ? kScreenColumns
                       : (width_of(w) < kSnapshotCells ? width_of(w) : kSnapshotCells);
      const uint8_t* src = row == 0 ? w->legend : row_cells(w, row);
      // The copy must be taken before the cell is overwritten below, or the change would go
      // unnoticed by flush_tracked_row.
      std::memcpy(s.tracked_snapshot, src, 2 * n);
      s.tracked_row = row;
      s.tracked_window = w;
    }
  }
  cell[0] = static_cast<uint8_t>(ch);
  cell[1] = static_cast<uint8_t>(attr);
}

// Puts out the tracked row, then composes each affected row twice from the bottom window up: as it
// was, without WIN_NEW windows, and as it will be, without WIN_CLOSING ones. Cells that differ are
// written. Closing records are kept until the end because the old image needs their cells.
void refresh_screen() {
  WindowState& s = windows();
  flush_tracked_row();
  if (s.screen_deferred || s.close_pending || s.legend_pending) {
    uint8_t old_line[kLineBytes], new_line[kLineBytes];
    for (int row = 0; row < kWindowLines; ++row) {
      bool work = row == kLegendRow;
      for (Window* w = s.window_list; w != nullptr; w = w->next) {
        if (w->screen_row <= row && row < w->screen_row + w->shown_height) {
          w->flags |= WIN_ON_ROW;
          if (w->flags & (WIN_NEW | WIN_CLOSING)) work = true;
        } else {
          w->flags &= ~WIN_ON_ROW;
        }
      }
      // A row that no new or closing window covers looks the same before and after; the legend row
      // is always composed because legends change separately.
      if (!work) continue;
      std::memcpy(old_line, s.blank_row, kLineBytes);
      std::memcpy(new_line, s.blank_row, kLineBytes);
      for (Window* w = s.window_list; w != nullptr; w = w->next) {
        if (w->flags & WIN_ON_ROW) {
          // Steps by the full row_bytes though only the shown width is copied. For a window at
          // screen_row 4, screen row 6 reads its third row.
          const uint8_t* src = w->cells + (row - w->screen_row) * w->row_bytes;
          int width = shown_width(w);
          for (int c = 0; c < width; ++c) {
            int x = w->screen_col + c;
            if (x < 0 || x >= kScreenColumns) continue;
            if (!(w->flags & WIN_NEW)) std::memcpy(old_line + 2 * x, src + 2 * c, 2);
            if (!(w->flags & WIN_CLOSING)) std::memcpy(new_line + 2 * x, src + 2 * c, 2);
          }
        }
        if (row == kLegendRow && w->legend != nullptr) {
          if (!(w->flags & WIN_CLOSING)) std::memcpy(new_line, w->legend, kLineBytes);
          // WIN_NEW is not tested here: the copies made by shift_window and snapshot_window carry
          // it, yet their legend is already on the screen.
          if (!(w->flags & WIN_LEGEND_NEW)) std::memcpy(old_line, w->legend, kLineBytes);
        }
      }
      // Against a zeroed old line each cell counts as changed unless its character and attribute
      // are both zero.
      if (s.force_full) std::memset(old_line, 0, sizeof old_line);
      for (int x = 0; x < kScreenColumns; ++x) {
        if (new_line[2 * x] != old_line[2 * x] || new_line[2 * x + 1] != old_line[2 * x + 1])
          put_cell(row, x, new_line[2 * x + 1], new_line[2 * x]);
      }
    }
    s.screen_deferred = s.close_pending = s.legend_pending = s.force_full = false;
    Window* prev = nullptr;
    for (Window* w = s.window_list; w != nullptr;) {
      // release frees w, so the link is read first; prev stays where it is when a record goes.
      Window* next = w->next;
      if (w->flags & WIN_CLOSING) {
        release(w, prev);
      } else {
        w->flags = 0;
        prev = w;
      }
      w = next;
    }
    rebuild_row_table();
    // The remembered cursor position is taken out and cleared, then set again now that nothing is
    // deferred.
    if (s.cursor_row >= 0) {
      int r = s.cursor_row, c = s.cursor_col;
      s.cursor_row = s.cursor_col = -1;
      set_cursor_pos(r, c);
    }
  }
  platform::terminal().flush();
}

// Row and column count from 1. The window is put on top of the whole stack and nothing is drawn
// before the next refresh_screen. Negative sizes become 0.
void open_window(int row, int col, int height, int width) {
  WindowState& s = windows();
  if (s.window_list == nullptr)
    video_init();
  else
    flush_tracked_row();
  if (height < 0) height = 0;
  if (width < 0) width = 0;
  // add_record links above the current window, so the top record is made current first.
  Window* top = s.window_list;
  while (top != nullptr && top->next != nullptr) top = top->next;
  s.current_window = top;
  Window* w = new_record();
  // Records keep positions from 0: row 5, column 10 become 4 and 9.
  w->req_row = w->screen_row = static_cast<int16_t>(row - 1);
  w->req_col = w->screen_col = static_cast<int16_t>(col - 1);
  w->height = w->shown_height = static_cast<int16_t>(height);
  w->row_bytes = w->shown_row_bytes = static_cast<int16_t>(2 * width);
  w->cells = own(w->own_cells, static_cast<size_t>(height) * 2 * width);
  fill_blank(w->cells, height * width);
  w->flags = WIN_NEW;
  add_record(w);
}

void open_window_at(int row, int col, int height, int width, WindowPos* pos) {
  open_window(row, col, height, width);
  Window* w = windows().current_window;
  // The pointer is kept, not copied, and release writes through it, so the WindowPos must outlive
  // the record.
  w->pos = pos;
  if (pos != nullptr && (pos->column != 0 || pos->row != 0)) {
    // Moving the window after open_window is enough, as it has not been drawn yet.
    w->screen_col = static_cast<int16_t>(pos->column - 1);
    w->screen_row = pos->row;
  }
}

void close_window() {
  WindowState& s = windows();
  // Closing more windows than are open is a broken program state.
  if (s.window_list == nullptr || s.current_window == nullptr)
    control::abort_program("Window Stack Underflow");
  // Changes still tracked must reach the screen first, because the closing window's cells will
  // serve as the old image.
  flush_tracked_row();
  Window* w = s.current_window;
  Window* below = open_window_below(w);
  if (below == nullptr) {
    // The last open window: settle the screen, hand it back, empty the stack.
    refresh_screen();
    restore_screen();
    // w is still valid here: refresh_screen frees closing records, and w is not marked as one.
    Window* prev = nullptr;
    for (Window* p = s.window_list; p != nullptr && p != w; p = p->next) prev = p;
    if (prev == nullptr)
      s.window_list = w->next;
    else
      prev->next = w->next;
    free_window(w);
    s.current_window = nullptr;
    // Anything else left is closing; free it too so the stack is empty.
    while (s.window_list != nullptr) {
      Window* next = s.window_list->next;
      free_window(s.window_list);
      s.window_list = next;
    }
    rebuild_row_table();
    return;
  }
  // The record stays in the list, so that refresh_screen can tell what it covered, and is freed
  // there.
  w->flags = WIN_CLOSING;
  s.current_window = below;
  rebuild_row_table();
  s.close_pending = true;
}

// Moves the window by putting a copy at the new place above the old record, which is marked
// closing. The next refresh_screen then clears the old place and draws the new one in a single
// comparison. It refreshes first so that the cells match the screen.
void shift_window(int rows, int cols) {
  if (rows == 0 && cols == 0) return;
  WindowState& s = windows();
  if (s.current_window == nullptr) return;
  refresh_screen();
  Window* old = s.current_window;
  Window* copy = copy_record(old);
  // Moving a buffer does not change its address, so the cells pointers of both records stay good
  // while the copy alone frees the memory.
  copy->own_cells = std::move(old->own_cells);
  copy->own_legend = std::move(old->own_legend);
  add_record(copy);
  old->flags = WIN_CLOSING | WIN_SHARED;
  // The copy carries the WindowPos on; releasing the old record must not overwrite it with the old
  // place.
  old->pos = nullptr;
  copy->flags = WIN_NEW;
  copy->screen_row = static_cast<int16_t>(copy->screen_row + rows);
  copy->screen_col = static_cast<int16_t>(copy->screen_col + cols);
}

// Freezes what is shown in the old record and makes a deep copy current. Later writes go to the
// copy unseen until refresh_screen shows them together. While the screen is deferred writes are
// held back already, so nothing is done.
void snapshot_window() {
  WindowState& s = windows();
  if (s.screen_deferred || s.current_window == nullptr) return;
  flush_tracked_row();
  Window* old = s.current_window;
  Window* copy = copy_record(old);
  size_t bytes = static_cast<size_t>(old->height) * old->row_bytes;
  copy->cells = own(copy->own_cells, bytes);
  std::memcpy(copy->cells, old->cells, bytes);
  if (old->legend != nullptr) {
    copy->legend = own(copy->own_legend, kLineBytes);
    std::memcpy(copy->legend, old->legend, kLineBytes);
  }
  old->flags = WIN_CLOSING;
  copy->flags = WIN_NEW;
  add_record(copy);
}

void beep() {
  refresh_screen();
  platform::terminal().bell();
}

void redraw_all() {
  WindowState& s = windows();
  VideoState& v = video();
  int before = set_cursor_mode(0);
  // Back from another program the remembered mode holds; a plain repaint
  // (Ctrl-C, resize) keeps the cursor as it was, as in a field being edited.
  bool was_handed_back = v.handed_back;
  // Called after was_handed_back is read, so that it cannot change the answer.
  take_back_screen();
  platform::terminal().repaint_all();
  // Flagging the open windows as new makes refresh_screen compose the rows they cover. Closing
  // ones keep their flag so that they are still freed.
  for (Window* w = s.window_list; w != nullptr; w = w->next)
    if (!(w->flags & WIN_CLOSING)) w->flags = WIN_NEW;
  s.force_full = true;
  s.screen_deferred = true;
  refresh_screen();
  set_cursor_mode(was_handed_back ? v.remembered_cursor_mode : before);
}

// In text, '^' switches between attributes 5 and 2 and takes no column, and '>' sets the rest to
// the right. Null gives a blank line, and text past the last column is dropped.
void show_legend(const char* text) {
  WindowState& s = windows();
  Window* w = s.current_window;
  if (w == nullptr) return;
  bool refresh_after = false;
  if (w->legend == nullptr) {
    w->legend = own(w->own_legend, kLineBytes);
    std::memcpy(w->legend, s.blank_row, kLineBytes);
    s.row_table[0] = w->legend;
    // Keeps this legend out of the old image, so that refresh_screen compares it with the line
    // shown so far. A window not yet drawn is composed anyway and needs no refresh of its own.
    w->flags |= WIN_LEGEND_NEW;
    if (!(w->flags & WIN_NEW)) {
      s.legend_pending = true;
      refresh_after = true;
    }
  }
  put_run(0, 1, 5, kScreenColumns, ' ');
  bool highlight = false;
  int col = 2;
  for (const char* p = text ? text : ""; *p != '\0' && col <= kScreenColumns; ++p) {
    if (*p == '^') {
      highlight = !highlight;
    } else if (*p == '>') {
      // The rest is set to end in the last column but one; written as it stands.
      int n = static_cast<int>(std::strlen(p));
      // n counts the '>' itself. On 80 columns ">F1 Help" has n = 8, so its seven characters fill
      // columns 73 to 79.
      print_at(0, kScreenColumns + 1 - n, 2, "%s", p + 1);
      break;
    } else {
      put_char(0, col++, highlight ? 2 : 5, static_cast<uint8_t>(*p));
    }
  }
  if (refresh_after) refresh_screen();
}

// Characters are given as indexes into box_chars, marked by BOX. In style 1, b is 11 and the top
// left corner is 13, which holds 0xD5. The size test looks at the current window, not at the box.
void draw_box(int row, int col, int attr, int height, int width) {
  if (window_height() < 2 || window_width() < 2) return;
  int a = attr | BOX;
  int b = windows().box_style * 11;
  int right = col + width - 1, bottom = row + height - 1;
  put_char(row, col, a, b + 2);
  put_run(row, col + 1, a, width - 2, b + 7);
  put_char(row, right, a, b + 1);
  put_char(bottom, col, a, b + 3);
  put_run(bottom, col + 1, a, width - 2, b + 7);
  put_char(bottom, right, a, b + 4);
  put_column_run(row + 1, col, a, height - 2, b + 8);
  put_column_run(row + 1, right, a, height - 2, b + 8);
}

// The tees meet a box's sides when col, width and style equal the box's. The style comes from
// box_style, which frame_window puts back after drawing.
void draw_divider(int row, int col, int attr, int width) {
  int a = attr | BOX;
  int b = windows().box_style * 11;
  put_char(row, col, a, b + 5);
  put_run(row, col + 1, a, width - 2, b + 7);
  put_char(row, col + width - 1, a, b + 6);
}

void frame_window(int style, int attr) {
  WindowState& s = windows();
  int saved = s.box_style;
  // draw_box takes its style from the shared state, so it is swapped for this one call.
  s.box_style = style;
  draw_box(1, 1, attr, window_height(), window_width());
  s.box_style = saved;
}

void open_framed(const Frame& frame) {
  open_window(frame.row, frame.column, frame.height, frame.width);
  frame_window(frame.frame_style, frame.frame_attr);
}

void move_window(Frame& frame, const std::function<void()>& redraw) {
  const int row0 = frame.row, col0 = frame.column;
  const int max_row = kWindowLines - frame.height, max_col = kScreenColumns + 1 - frame.width;
  show_legend("^Arrows^ Move  ^Enter^ Accept  ^Esc^ Abort");
  for (;;) {
    int k = get_key();
    int dr = 0, dc = 0;
    switch (k) {
      case key::Up: dr = -1; break;
      case key::Down: dr = 1; break;
      case key::Left: dc = -1; break;
      case key::Right: dc = 1; break;
      case key::Enter: return;
      case key::Esc:
        // The way back is taken before frame is reset: from row 8 to a starting row of 5 it is -3.
        shift_window(row0 - frame.row, col0 - frame.column);
        frame.row = static_cast<int16_t>(row0);
        frame.column = static_cast<int16_t>(col0);
        redraw();
        return;
      default: continue;
    }
    int r = frame.row + dr, c = frame.column + dc;
    if (r < 1 || r > max_row || c < 1 || c > max_col) continue;
    frame.row = static_cast<int16_t>(r);
    frame.column = static_cast<int16_t>(c);
    shift_window(dr, dc);
    redraw();
  }
}

// Buffers have a fixed size, so each step closes the window and opens another. Contents and legend
// go with the old one, hence show_legend and redraw after each step.
void resize_window(Frame& frame, const std::function<void()>& redraw) {
  static const char kLegend[] = "^Arrows^ Resize  ^Enter^ Accept  ^Esc^ Abort";
  const int h0 = frame.height, w0 = frame.width;
  const int max_h = kWindowLines - frame.row, max_w = kScreenColumns + 1 - frame.column;
  bool changed = false;
  show_legend(kLegend);
  for (;;) {
    int k = get_key();
    if (k == key::Enter) return;
    if (k == key::Esc) {
      if (!changed) return;
      frame.height = static_cast<int16_t>(h0);
      frame.width = static_cast<int16_t>(w0);
      close_window();
      open_framed(frame);
      redraw();
      return;
    }
    // Keys other than the arrows also get here and reopen the window.
    changed = true;
    int h = frame.height, w = frame.width;
    if (k == key::Up) --h;
    if (k == key::Down) ++h;
    if (k == key::Left) --w;
    if (k == key::Right) ++w;
    // The lower limits win where a window sits too low or too far right.
    if (h > max_h) h = max_h;
    if (h < 4) h = 4;
    if (w > max_w) w = max_w;
    if (w < 10) w = 10;
    frame.height = static_cast<int16_t>(h);
    frame.width = static_cast<int16_t>(w);
    close_window();
    open_framed(frame);
    show_legend(kLegend);
    redraw();
  }
}

// Frees the records without touching the screen. The fresh state also drops the tracked window,
// the row table and the blank row, which could otherwise point at or describe the old stack.
void reset_windows() {
  WindowState& s = windows();
  while (s.window_list != nullptr) {
    Window* next = s.window_list->next;
    free_window(s.window_list);
    s.window_list = next;
  }
  s = WindowState{};
}

}  // namespace screen
