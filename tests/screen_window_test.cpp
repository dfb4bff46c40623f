// SPDX-License-Identifier: MIT
// The window stack on the scripted terminal: which cells a refresh writes
// and when, legends, boxes, closing, moving and resizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/help/helpfile.h"
#include "framework/help/helpwin.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/scripted_terminal.h"

namespace {

using namespace screen;
namespace ks = platform::ks;

// Records every cell write so a test can tell what reached the screen.
struct RecordingTerminal : platform::ScriptedTerminal {
  // One put_cell call as it was made, row and column counted from 0. The list keeps overwritten
  // values too, which the final screen can't show.
  struct Write {
    int row, col;
    uint8_t ch, attr;
  };
  std::vector<Write> writes;
  // Records first, then passes the write on to the base class, whose text, ch and attr the tests
  // read. Without the second call the scripted screen would stay unchanged.
  void put_cell(int row, int col, uint8_t c, uint8_t a) override {
    writes.push_back({row, col, c, a});
    ScriptedTerminal::put_cell(row, col, c, a);
  }
};

// A copy of the whole 25 by 80 screen: index 0 of the last dimension is the character, index 1 the
// attribute.
struct Cells {
  uint8_t c[25][80][2];
};

// Fixture for the window tests. The terminal and the OS are members installed by address, so they
// are put in place before the window state is reset, and taken out before the members die.
struct WindowTest : testing::Test {
  RecordingTerminal term;
  platform::ScriptedOs os;
  WindowTest() {
    platform::install_terminal(&term);
    platform::install_os(&os);
    screen::reset_state();
  }
  // Undoes the constructor in reverse: the window state is reset while the terminal and the OS are
  // still installed, and both pointers are cleared before the objects go.
  ~WindowTest() override {
    screen::reset_state();
    platform::install_os(nullptr);
    platform::install_terminal(nullptr);
  }
  // The base window of every program, every cell a letter, on screen.
  void open_base(char c = '.', const char* legend = nullptr) {
    open_window(1, 1, 24, 80);
    for (int r = 1; r <= 24; ++r) put_run(r, 1, 1, 80, c);
    if (legend) show_legend(legend);
    refresh_screen();
    // Both counts start again after the base is on screen, so a test sees just the writes its own
    // steps cause.
    term.writes.clear();
    term.cell_writes = 0;
  }
  Cells cells() const {
    Cells out;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        out.c[r][c][0] = term.ch(r, c);
        out.c[r][c][1] = term.attr(r, c);
      }
    return out;
  }
  // Counts the differing cells and checks once, so a broken restore gives one message rather than
  // up to 2000.
  void expect_same(const Cells& before) const {
    int differ = 0;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (term.ch(r, c) != before.c[r][c][0] || term.attr(r, c) != before.c[r][c][1]) ++differ;
    EXPECT_EQ(differ, 0) << "cells that differ from before";
  }
  // Reads the table at the moment of the call, so the answer follows a set_attr_table made earlier
  // in the test.
  uint8_t slot(int n) const { return video().attr_table[n]; }
};

TEST_F(WindowTest, DialogOpenedAndClosedBeforeAKeyShowsNothing) {
  open_base();
  Cells before = cells();
  open_window(5, 10, 5, 20);
  put_run(1, 1, 2, 20, 'X');
  show_legend("^X^ dialog");
  close_window();
  refresh_screen();
  // Looks through the recorded writes, since an X drawn and then covered again would leave the
  // final screen as it was.
  for (const auto& w : term.writes) EXPECT_NE(w.ch, 'X') << w.row << "," << w.col;
  expect_same(before);
  EXPECT_EQ(windows().window_list->next, nullptr) << "the closed dialog is released";
}

TEST_F(WindowTest, FirstRefreshLeavesBlankSlotOneCellsUnwritten) {
  term.fill('#', 0x1E);  // what the shell left on screen
  open_window(1, 1, 24, 80);
  put_text(2, 5, 2, 10, "Hi");
  put_char(3, 1, 3, ' ');  // a blank, but not in slot 1
  refresh_screen();
  EXPECT_EQ(term.cell_writes, 3);
  EXPECT_EQ(term.text(1, 3, 4), "#Hi#");
  EXPECT_EQ(term.attr(1, 4), slot(2));
  EXPECT_EQ(term.ch(2, 0), ' ');
  EXPECT_EQ(term.attr(2, 0), slot(3));
  EXPECT_EQ(term.ch(0, 0), '#');
  EXPECT_EQ(term.attr(0, 0), 0x1E);
}

TEST_F(WindowTest, ClosingRestoresEveryCellBeneathWithTheLegend) {
  open_base('.', "^F1^ Help  ^Esc^ Exit> BASE ");
  Cells before = cells();
  EXPECT_EQ(term.text(23, 1, 2), "F1");

  open_window(4, 5, 10, 30);
  frame_window(3, 1);
  print_at(2, 2, 2, "dialog");
  show_legend("^Enter^ Accept");
  refresh_screen();
  EXPECT_EQ(term.text(23, 1, 5), "Enter");
  EXPECT_EQ(term.ch(3, 4), 0xC9);

  close_window();
  refresh_screen();
  // The comparison takes in screen row 23, so the base window's legend has to come back along with
  // the cells beneath the dialog.
  expect_same(before);
}

TEST_F(WindowTest, WindowOnLine24CoversTheLegendWhileOpen) {
  open_base('.', "^F1^ Help> BASE ");
  std::string legend = term.text(23);
  // Twenty columns from column 11 are screen columns 10 to 29. The legend must survive in columns
  // 0 to 9 and from 30 on, which the two substr checks compare.
  open_window(24, 11, 1, 20);
  // The text has 10 characters, and put_field fills the rest of the 20 with blanks in the same
  // slot, so no legend shows through behind the prompt.
  put_field(1, 1, 6, 20, "Delete it?");
  refresh_screen();
  EXPECT_EQ(term.text(23, 10, 20), "Delete it?          ");
  EXPECT_EQ(term.attr(23, 10), slot(6));
  EXPECT_EQ(term.text(23, 0, 10), legend.substr(0, 10)) << "legend beside the prompt";
  EXPECT_EQ(term.text(23, 30), legend.substr(30));
  close_window();
  refresh_screen();
  EXPECT_EQ(term.text(23), legend);
}

TEST_F(WindowTest, WritesToOneRowWaitUntilTheProgramMovesOn) {
  open_base();
  // With the screen up to date, writes to one row are held back together. A and B stay pending
  // until another row is written, the cursor moves or a refresh comes.
  put_char(3, 1, 2, 'A');
  put_char(3, 2, 2, 'B');
  EXPECT_EQ(term.cell_writes, 0) << "the tracked row is not on screen yet";

  put_char(4, 1, 2, 'C');  // another row: row 3 goes out, and only its changes
  EXPECT_EQ(term.cell_writes, 2);
  EXPECT_EQ(term.text(2, 0, 2), "AB");
  EXPECT_EQ(term.ch(3, 0), '.');

  goto_cell(1, 1);  // moving the cursor sends the row too
  EXPECT_EQ(term.ch(3, 0), 'C');
  EXPECT_EQ(term.cell_writes, 3);
  EXPECT_EQ(term.cursor_row, 0);

  put_run(5, 1, 1, 80, '.');  // nothing changes: nothing is written
  // The row is compared with the screen when it is sent, not when it is written. D is replaced by
  // the old character in the old slot before that, so the count stays at 3.
  put_char(5, 3, 2, 'D');
  put_char(5, 3, 1, '.');     // changed and changed back
  refresh_screen();
  EXPECT_EQ(term.cell_writes, 3);
}

TEST_F(WindowTest, AWriteAfterACloseComposesTheUncoveredAreaFirst) {
  open_base();
  open_window(5, 5, 3, 10);
  put_run(1, 1, 2, 10, 'X');
  refresh_screen();
  close_window();
  EXPECT_EQ(term.ch(4, 4), 'X') << "still on screen until the next refresh";
  // The close is still pending here, so this write first brings the uncovered area up to date. Z
  // itself then waits in its tracked row, which is why screen row 9 still shows a dot until the
  // refresh.
  put_char(10, 1, 2, 'Z');
  EXPECT_EQ(term.ch(4, 4), '.');
  EXPECT_EQ(term.ch(9, 0), '.') << "the write itself is tracked";
  refresh_screen();
  EXPECT_EQ(term.ch(9, 0), 'Z');
}

TEST_F(WindowTest, RedrawAllWritesEveryCoveredCellAndLine24) {
  open_window(5, 1, 3, 80);
  put_text(1, 1, 1, 80, "small");
  refresh_screen();
  term.cell_writes = 0;
  redraw_all();
  EXPECT_EQ(term.cell_writes, 3 * 80 + 80) << "rows 5-7 and the legend line";
  EXPECT_EQ(term.repaints, 1);

  screen::reset_state();
  open_base();
  open_window(3, 3, 5, 10);
  refresh_screen();
  Cells before = cells();
  term.cell_writes = 0;
  redraw_all();
  EXPECT_EQ(term.cell_writes, 24 * 80);
  expect_same(before);
}

TEST_F(WindowTest, LegendMarkup) {
  open_base();
  // Carets enclose the key names, shown in slot 2, and the other text is in slot 5. What follows
  // the > is set at the right: " ADD " with its blanks takes screen columns 74 to 78 in slot 2,
  // and column 79 stays a slot 5 blank.
  show_legend("^F1^ Help  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> ADD ");
  std::string want = " F1 Help  Tab Back  Enter Accept  Esc Exit";
  want += std::string(74 - want.size(), ' ') + " ADD  ";
  EXPECT_EQ(term.text(23), want) << "shown at once: the window was on screen";
  std::string slots;
  // Turns each attribute into a digit so the whole row can be compared as one string. An attribute
  // from neither slot becomes a question mark and fails the comparison.
  for (int c = 0; c < 80; ++c) slots += term.attr(23, c) == slot(2) ? '2' : term.attr(23, c) == slot(5) ? '5' : '?';
  auto run = [](char c, int n) { return std::string(n, c); };
  // The runs follow the text: the leading blank, F1, then the 7 cells of " Help  ", and so on up
  // to Esc. They add up to 37 cells, and slot 5 fills the row from there to column 74.
  std::string want_slots = run('5', 1) + run('2', 2) + run('5', 7) + run('2', 3) + run('5', 7) +
                           run('2', 5) + run('5', 9) + run('2', 3);
  want_slots += run('5', 74 - want_slots.size()) + run('2', 5) + run('5', 1);
  EXPECT_EQ(slots, want_slots);
}

TEST_F(WindowTest, ANewLegendOnTheSameWindowWritesOnlyWhatChanged) {
  open_base('.', "^F1^ Help  ^Esc^ Exit> ADD ");
  show_legend("^F1^ Help  ^Esc^ Exit> DEL ");
  EXPECT_EQ(term.cell_writes, 0) << "the legend row waits like any tracked row";
  refresh_screen();
  // ADD and DEL differ in all three letters, and the rest of the two legends is the same, so three
  // cells go out.
  EXPECT_EQ(term.cell_writes, 3);
  EXPECT_EQ(term.text(23, 74, 5), " DEL ");
}

TEST_F(WindowTest, LegendStopsAtColumn80) {
  open_base();
  // Column 0 holds the leading blank, so 79 of the 100 letters fit and the other 21 are dropped.
  show_legend(std::string(100, 'x').c_str());
  EXPECT_EQ(term.text(23), std::string(" ").append(79, 'x'));
}

// Corner TL, TR, BL, BR, horizontal, vertical, left and right tee, as the
// code page 437 bytes of each style.
struct BoxCase {
  // The number given to frame_window, and put in box_style for draw_divider.
  int style;
  uint8_t tl, tr, bl, br, h, v, lt, rt;
};
const BoxCase kBoxes[] = {
    {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xC3, 0xB4},
    {1, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3, 0xC6, 0xB5},
    {2, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA, 0xC7, 0xB6},
    {3, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xCC, 0xB9},
    {4, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
    {5, '+', '+', '+', '+', '-', '|', '+', '+'},
    {6, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
};

TEST_F(WindowTest, BoxesInEveryStyle) {
  open_base();
  for (const BoxCase& b : kBoxes) {
    SCOPED_TRACE(b.style);
    open_window(3, 5, 5, 6);
    frame_window(b.style, 3);
    // draw_divider has no style argument and takes the style from this shared field. It must match
    // the frame for the tees to fit, and it is set back to 0 so the style doesn't carry over into
    // the next case.
    windows().box_style = b.style;
    draw_divider(3, 1, 3, 6);
    windows().box_style = 0;
    refresh_screen();
    EXPECT_EQ(term.ch(2, 4), b.tl);
    EXPECT_EQ(term.ch(2, 9), b.tr);
    EXPECT_EQ(term.ch(6, 4), b.bl);
    EXPECT_EQ(term.ch(6, 9), b.br);
    for (int c = 5; c <= 8; ++c) EXPECT_EQ(term.ch(2, c), b.h);
    for (int c = 5; c <= 8; ++c) EXPECT_EQ(term.ch(6, c), b.h);
    EXPECT_EQ(term.ch(3, 4), b.v);
    EXPECT_EQ(term.ch(5, 9), b.v);
    EXPECT_EQ(term.ch(4, 4), b.lt);
    EXPECT_EQ(term.ch(4, 9), b.rt);
    EXPECT_EQ(term.ch(4, 6), b.h);
    EXPECT_EQ(term.attr(2, 4), slot(3)) << "the box flag does not change the colour";
    EXPECT_EQ(term.ch(3, 5), ' ');
    close_window();
  }
  EXPECT_EQ(windows().box_style, 0);
}

TEST_F(WindowTest, BoxFlagIndexesTheBoxTable) {
  open_base();
  uint8_t table[16];
  // Every other entry gets a different colour, so an attribute looked up with the flag still in
  // the slot number can't pass for entry 2.
  for (uint8_t& t : table) t = 0x4E;
  table[2] = 0x17;
  set_attr_table(table);
  // With BOX added to the slot, the character argument is an index into the box characters: 40
  // comes out as 0xCD. The colour still comes from slot 2.
  put_char(1, 1, 2 + BOX, 40);
  refresh_screen();
  EXPECT_EQ(term.ch(0, 0), 0xCD);
  EXPECT_EQ(term.attr(0, 0), 0x17);
}

TEST_F(WindowTest, TheTableIsAppliedWhenACellIsWritten) {
  open_base();
  // The letter is still held in its tracked row when the table is replaced below. The slot number
  // is what waits, so the refresh looks up the new colour, 0x5A.
  put_char(2, 2, 3, 'A');
  uint8_t table[16] = {};
  table[3] = 0x5A;
  set_attr_table(table);
  refresh_screen();
  EXPECT_EQ(term.attr(1, 1), 0x5A);
}

TEST_F(WindowTest, BoxInAOneRowOrOneColumnWindowDrawsNothing) {
  open_base();
  for (auto [h, w] : {std::pair{1, 10}, std::pair{10, 1}}) {
    open_window(3, 3, h, w);
    // Puts the blank window on screen first, so that after the clear any recorded write could come
    // only from the two box calls.
    refresh_screen();
    term.writes.clear();
    frame_window(0, 2);
    draw_box(1, 1, 2, 5, 5);
    refresh_screen();
    EXPECT_EQ(term.writes.size(), 0u) << h << "x" << w;
    close_window();
    refresh_screen();
  }
}

TEST_F(WindowTest, WritesOutsideTheWindowAreDropped) {
  open_base();
  open_window(5, 5, 3, 4);
  refresh_screen();
  const int spots[][2] = {{0, 1}, {-1, 1}, {4, 1}, {1, 0}, {1, 5}, {1, -3}, {3, 200}, {30000, 1}};
  for (auto& s : spots) put_char(s[0], s[1], 2, 'X');
  put_run(1, 3, 2, 100, 'Y');
  put_column_run(2, 4, 2, 100, 'Y');
  print_at(3, 1, 2, "%s", "a longer text than the window is wide");
  refresh_screen();
  EXPECT_EQ(term.text(4, 4, 4), "  YY");
  EXPECT_EQ(term.text(5, 4, 4), "   Y");
  EXPECT_EQ(term.text(6, 4, 4), "a lo");
  EXPECT_EQ(term.text(7, 4, 4), "....");
  EXPECT_EQ(term.ch(4, 3), '.');
  EXPECT_EQ(term.ch(4, 8), '.');
  EXPECT_EQ(term.text(23), std::string(80, '.'));
  EXPECT_EQ(term.text(8), std::string(80, '.'));
}

TEST_F(WindowTest, ShiftWindowMovesItInOneRefresh) {
  open_base();
  open_window(5, 5, 2, 4);
  put_text(1, 1, 2, 4, "ABCD");
  refresh_screen();
  // A shift by nothing must not mark the screen as deferred, or the writes after it would be held
  // until a refresh for no reason.
  shift_window(0, 0);
  EXPECT_FALSE(windows().screen_deferred);
  shift_window(2, 3);
  EXPECT_EQ(term.text(4, 4, 4), "ABCD") << "nothing moves before the refresh";
  refresh_screen();
  EXPECT_EQ(term.text(4, 4, 4), "....");
  EXPECT_EQ(term.text(6, 7, 4), "ABCD");
  put_char(2, 1, 2, 'Z');  // the moved window is the current one
  refresh_screen();
  EXPECT_EQ(term.ch(7, 7), 'Z');
  close_window();
  refresh_screen();
  EXPECT_EQ(term.text(6, 7, 4), "....");
  EXPECT_EQ(windows().window_list->next, nullptr);
}

TEST_F(WindowTest, SnapshotReplacesAPageWritingOnlyWhatChanged) {
  open_base();
  open_window(1, 1, 24, 80);
  for (int r = 1; r <= 24; ++r) print_field(r, 1, 2, 80, "line %d of the first page", r);
  show_legend("^Enter^ Next page");
  refresh_screen();
  term.cell_writes = 0;

  // From here the page is written afresh while the old one stays on screen. The refresh compares
  // the two, so the 23 lines printed again with the same text cost no writes.
  snapshot_window();
  for (int r = 1; r <= 24; ++r) print_field(r, 1, 2, 80, "line %d of the first page", r);
  print_field(7, 1, 2, 80, "line 7 of the next page");
  EXPECT_EQ(term.cell_writes, 0) << "nothing reaches the screen before the refresh";
  refresh_screen();
  // "next page " against "first page": the ten cells after "line 7 of the ".
  EXPECT_EQ(term.text(6, 0, 24), "line 7 of the next page ");
  EXPECT_EQ(term.cell_writes, 10);
  EXPECT_EQ(term.text(23, 1, 5), "Enter");
  // One close takes away the page and its snapshot together, and the base shows through at once,
  // legend row included.
  close_window();
  refresh_screen();
  EXPECT_EQ(term.text(6), std::string(80, '.'));
  EXPECT_EQ(term.text(23), std::string(80, '.'));

  // While the screen is deferred there is nothing to snapshot.
  open_window(2, 2, 2, 2);
  // The window just opened hasn't been refreshed, so the screen is deferred and snapshot_window
  // must leave the current window as it is.
  Window* w = windows().current_window;
  snapshot_window();
  EXPECT_EQ(windows().current_window, w);
}

TEST_F(WindowTest, CursorPlacedWhileDeferredMovesAtTheRefresh) {
  open_base();
  open_window(5, 10, 3, 20);
  goto_cell(2, 3);
  EXPECT_EQ(term.cursor_row, 0);
  refresh_screen();
  EXPECT_EQ(term.cursor_row, 5);
  EXPECT_EQ(term.cursor_col, 11);
}

struct PosTest : WindowTest {};

TEST_F(PosTest, RememberedPositionOverridesTheRequestedPlace) {
  open_base();
  WindowPos pos{11, 4};
  open_window_at(10, 30, 3, 10, &pos);
  put_text(1, 1, 2, 1, "A");
  refresh_screen();
  EXPECT_EQ(term.ch(4, 10), 'A');
  EXPECT_EQ(term.ch(9, 29), '.');
  // Moves the window two rows down and three columns left. The new place is written back through
  // the pointer when the window is released, 11 - 3 = 8 and 4 + 2 = 6, so the WindowPos must
  // outlive the window.
  shift_window(2, -3);
  refresh_screen();
  close_window();
  refresh_screen();
  EXPECT_EQ(pos.column, 8);
  EXPECT_EQ(pos.row, 6);

  // All zeros means no place is remembered, so the window opens where it was asked to. On release
  // that place is stored as column 30, row 9.
  WindowPos none{};
  open_window_at(10, 30, 3, 10, &none);
  put_text(1, 1, 2, 1, "B");
  refresh_screen();
  EXPECT_EQ(term.ch(9, 29), 'B');
  close_window();
  refresh_screen();
  EXPECT_EQ(none.column, 30);
  EXPECT_EQ(none.row, 9);
}

// A position left at zero counts as none remembered, so a window lost off the edge opens at its
// requested place the next time. The cases come in pairs, one step on either side of each edge.
TEST_F(PosTest, AWindowWhollyOffTheScreenLeavesItsPositionZero) {
  struct Case {
    int rows, cols;
    int8_t column, row;  // WindowPos after release
  };
  // A 3 x 10 window opened at line 10, column 30 (screen row 9, column 29).
  const Case cases[] = {
      {0, -38, -8, 9},  // one column still on screen
      {0, -39, 0, 0},   // wholly left of the screen
      {0, 51, 0, 0},    // starts at screen column 80
      {0, 50, 80, 9},   // last column still on screen
      {-12, 0, 0, 0},   // wholly above
      {-11, 0, 30, -2}, // bottom row still on line 1
      {15, 0, 0, 0},    // starts below line 24
      {14, 0, 30, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "," << c.cols);
    // Clears the base window the case before left open, so that each case starts with an empty
    // stack.
    screen::reset_state();
    open_base();
    WindowPos pos{};
    open_window_at(10, 30, 3, 10, &pos);
    refresh_screen();
    shift_window(c.rows, c.cols);
    refresh_screen();
    close_window();
    refresh_screen();
    EXPECT_EQ(pos.column, c.column);
    EXPECT_EQ(pos.row, c.row);
  }
}

struct StackEndTest : WindowTest {
  // Runs fn and returns what it wrote to stderr. The end of the program arrives as a ProgramEnded
  // exception carrying the exit status. If fn returns normally the status stays -1, so the check
  // for 1 fails.
  std::string stderr_of_run(const std::function<void()>& fn, int* status) {
    testing::internal::CaptureStderr();
    *status = -1;
    try {
      fn();
    } catch (const platform::ProgramEnded& end) {
      *status = end.status;
    }
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(StackEndTest, ClosingWithNoWindowEndsTheProgram) {
  int status;
  std::string err = stderr_of_run([] { close_window(); }, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "Window Stack Underflow");

  open_window(1, 1, 24, 80);
  open_window(5, 5, 3, 3);
  close_window();
  close_window();  // the last open window, with the dialog still closing
  err = stderr_of_run([] { close_window(); }, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "Window Stack Underflow");
}

TEST_F(StackEndTest, ClosingTheLastWindowHandsTheScreenBack) {
  open_base();
  set_cursor_mode(1);
  open_window(5, 5, 3, 3);
  close_window();
  // Closing the base needs no refresh to take effect: the checks below find the list empty, the
  // screen blank and the terminal suspended straight away.
  close_window();
  EXPECT_EQ(windows().window_list, nullptr);
  EXPECT_EQ(windows().current_window, nullptr);
  EXPECT_TRUE(term.is_suspended);
  EXPECT_EQ(term.text(0), std::string(80, ' '));
  EXPECT_EQ(term.attr(10, 10), 0x07);
  EXPECT_EQ(term.cursor_row, 1);
  EXPECT_EQ(term.cursor_col, 1);
  EXPECT_EQ(term.cursor_shape, 1) << "start-up shape";
  EXPECT_EQ(video().remembered_cursor_mode, 1);

  // The next window starts again: the terminal is taken back.
  open_window(1, 1, 24, 80);
  // The hand-over left the cursor in shape 1 but remembered mode 1. Once this window is on screen
  // the shape is 0 again.
  put_text(1, 1, 2, 2, "OK");
  refresh_screen();
  EXPECT_FALSE(term.is_suspended);
  EXPECT_EQ(term.text(0, 0, 2), "OK");
  EXPECT_EQ(term.cursor_shape, 0);
}

// The help window's move and resize, with the arrow keys.
struct MoveTest : WindowTest {
  help::HelpSetup setup{};
  // Row and column count from 1, as in open_window. Style 3 gives the frame the 0xC9 corner that
  // corner() looks for, over a base made of dots.
  void open_help(int row, int col, int height, int width) {
    open_base();
    setup.row = static_cast<int16_t>(row);
    setup.column = static_cast<int16_t>(col);
    setup.height = static_cast<int16_t>(height);
    setup.width = static_cast<int16_t>(width);
    setup.frame_style = 3;
    setup.frame_attr = 2;
    setup.text_attr = 1;
    help::reset_state();
    open_framed(setup);
    help::draw_help_text(setup);
    refresh_screen();
  }
  // Screen row and column of the top-left corner of the frame.
  std::pair<int, int> corner() const {
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 80; ++c)
        if (term.ch(r, c) == 0xC9) return {r, c};
    return {-1, -1};
  }
  // Only queues the keys. They are consumed later, when move_window or resize_window reads them.
  void press(platform::Keystroke k, int times) {
    for (int i = 0; i < times; ++i) term.key(k);
  }
};

TEST_F(MoveTest, MoveStaysWithinLines1To23AndColumns1To80) {
  open_help(5, 10, 6, 20);
  press(ks::Up, 10);
  press(ks::Left, 20);
  // Queued between the keys, so it runs inside move_window once the earlier keys have been
  // handled, and sees the window and its legend in mid-move.
  term.then([&] {
    EXPECT_EQ(corner(), std::make_pair(0, 0));
    EXPECT_EQ(term.text(23, 1, 6), "Arrows");
  });
  press(ks::Down, 30);
  press(ks::Right, 80);
  term.key(ks::Enter);
  move_window(setup, [&] { help::draw_help_text(setup); });
  EXPECT_EQ(setup.row, 18);
  EXPECT_EQ(setup.column, 61);
  refresh_screen();
  EXPECT_EQ(corner(), std::make_pair(17, 60));
  EXPECT_EQ(term.ch(22, 79), 0xBC) << "bottom right on line 23, column 80";
}

TEST_F(MoveTest, EscPutsTheWindowBackWhereItWas) {
  open_help(5, 10, 6, 20);
  Cells before = cells();
  term.keys({ks::Down, ks::Down, ks::Right, ks::chr('x'), ks::Right, ks::Up, ks::Esc});
  move_window(setup, [&] { help::draw_help_text(setup); });
  EXPECT_EQ(setup.row, 5);
  EXPECT_EQ(setup.column, 10);
  refresh_screen();
  EXPECT_EQ(corner(), std::make_pair(4, 9));
  int differ = 0;
  // Stops before screen row 23, where the move shows a legend of its own.
  for (int r = 0; r < 23; ++r)
    for (int c = 0; c < 80; ++c)
      differ += term.ch(r, c) != before.c[r][c][0] || term.attr(r, c) != before.c[r][c][1];
  EXPECT_EQ(differ, 0) << "lines 1-23 as before the moves";
  EXPECT_EQ(windows().window_list->next->next, nullptr) << "one help window, the old copies released";
}

TEST_F(MoveTest, ResizeKeepsAtLeast4By10AndWithinTheScreen) {
  open_help(5, 10, 6, 20);
  // Up and Left shrink the window: 6 - 5 and 20 - 15 would give 1 by 5, so the limits of 4 and 10
  // hold. The bottom left corner is then at screen row 4 + 4 - 1 = 7.
  press(ks::Up, 5);
  press(ks::Left, 15);
  term.then([&] {
    EXPECT_EQ(setup.height, 4);
    EXPECT_EQ(setup.width, 10);
    EXPECT_EQ(term.ch(7, 9), 0xC8) << "bottom left of a 4-row frame";
    EXPECT_EQ(term.text(23, 1, 6), "Arrows");
  });
  press(ks::Down, 30);
  press(ks::Right, 80);
  term.key(ks::Enter);
  resize_window(setup, [&] { help::draw_help_text(setup); });
  // The top left corner stays fixed while the size grows, so the limits are 23 - 5 + 1 = 19 rows
  // and 80 - 10 + 1 = 71 columns.
  EXPECT_EQ(setup.height, 19);  // lines 5..23
  EXPECT_EQ(setup.width, 71);   // columns 10..80
  refresh_screen();
  EXPECT_EQ(term.ch(22, 79), 0xBC);
}

TEST_F(MoveTest, ResizeEscRestoresTheSizeOrReturnsAtOnce) {
  open_help(5, 10, 6, 20);
  Window* w = windows().current_window;
  term.key(ks::Esc);
  resize_window(setup, [&] { help::draw_help_text(setup); });
  // Compares the pointer and not just the size, so closing the window and opening an equal one
  // would not pass.
  EXPECT_EQ(windows().current_window, w) << "nothing pressed: the window stays as it is";

  // Grows the window to 7 by 21 before Esc, with a key in between that does nothing.
  term.keys({ks::Down, ks::Right, ks::chr('z'), ks::Esc});
  resize_window(setup, [&] { help::draw_help_text(setup); });
  EXPECT_EQ(setup.height, 6);
  EXPECT_EQ(setup.width, 20);
  refresh_screen();
  EXPECT_EQ(term.ch(9, 9), 0xC8);
  EXPECT_EQ(term.ch(4, 28), 0xBB);
  // The seventh row of the enlarged frame lay here. A dot shows that the base was restored when
  // the size went back.
  EXPECT_EQ(term.ch(10, 9), '.');
}

}  // namespace
