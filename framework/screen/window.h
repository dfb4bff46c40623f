// SPDX-License-Identifier: MIT
// The window stack: windows of cells in memory, composed onto the screen by
// refresh, writing only cells that differ. Legend lines, boxes, move/resize.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "framework/screen/video.h"

namespace screen {

enum : uint16_t {
  WIN_NEW = 1,
  WIN_CLOSING = 2,
  WIN_SHARED = 4,
  WIN_ON_ROW = 8,
  WIN_LEGEND_NEW = 16,
};

// A dialog's remembered position: byte 0 column from 1, byte 1 row from 0.
struct WindowPos {
  int8_t column = 0;
  int8_t row = 0;
};

// A framed window's place (row and column from 1), size and frame.
struct Frame {
  int16_t row, column, width, height;
  int16_t frame_style, frame_attr;
};

// Cells or a legend line from alloc_zeroed, released with its holder.
class CellBuffer {
 public:
  CellBuffer() = default;
  explicit CellBuffer(size_t bytes);
  CellBuffer(CellBuffer&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CellBuffer& operator=(CellBuffer&& o) noexcept {
    if (this != &o) {
      std::free(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  CellBuffer(const CellBuffer&) = delete;
  CellBuffer& operator=(const CellBuffer&) = delete;
  ~CellBuffer() { std::free(p_); }
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_ = nullptr;
};

struct Window;

// What a window record says about its window; copied whole by shift_window
// and snapshot_window.
struct WindowFields {
  Window* next = nullptr;
  int16_t req_row = 0, req_col = 0;
  int16_t height = 0;
  int16_t row_bytes = 0;
  int16_t screen_row = 0, screen_col = 0;
  int16_t shown_height = 0;
  int16_t shown_row_bytes = 0;
  uint8_t* cells = nullptr;   // per cell: character byte, attribute value byte
  uint8_t* legend = nullptr;  // kLineBytes or null
  WindowPos* pos = nullptr;
  uint16_t flags = 0;
};

// A record of the stack with the buffers it owns. A WIN_SHARED record owns
// none: they went with the moved copy above it, which it only shows.
struct Window : WindowFields {
  CellBuffer own_cells, own_legend;
};

constexpr int kSnapshotCells = 85;   // the tracked row's snapshot

struct WindowState {
  Window* window_list = nullptr;   // bottom
  Window* current_window = nullptr;
  uint8_t* row_table[kScreenRows] = {};
  int tracked_row = -1;            // -1: none
  Window* tracked_window = nullptr;
  uint8_t tracked_snapshot[kSnapshotCells * 2] = {};
  bool screen_deferred = false;
  bool close_pending = false;
  bool legend_pending = false;
  bool force_full = false;
  int cursor_row = -1, cursor_col = -1;  // remembered while deferred
  int box_style = 0;
  uint8_t blank_row[kLineBytes] = {};
};
WindowState& windows();            // the one window stack

constexpr int kBoxStyles = 7;
extern const uint8_t box_chars[78];  // index style * 11 + part, parts 1..11

void open_window(int row, int col, int height, int width);
void open_window_at(int row, int col, int height, int width, WindowPos* pos);
void close_window();
void shift_window(int rows, int cols);
void snapshot_window();
void refresh_screen();
void beep();
void redraw_all();
void show_legend(const char* text);
void draw_box(int row, int col, int attr, int height, int width);
void draw_divider(int row, int col, int attr, int width);
void frame_window(int style, int attr);
void open_framed(const Frame& frame);
// The arrow keys move or resize the framed current window within lines
// 1-23; redraw fills it again after each step and after Esc.
void move_window(Frame& frame, const std::function<void()>& redraw);
void resize_window(Frame& frame, const std::function<void()>& redraw);

// The cell store under put_char (window coordinates; row 0 the legend), and
// the flush of the tracked row that set_cursor_pos needs.
void store_cell(int row, int col, int attr, int ch);
void flush_tracked_row();
// Tests: frees every window and empties the stack (part of reset_state).
void reset_windows();

// Window height and width of the current window (0 when none).
int window_height();
int window_width();

}  // namespace screen
