// SPDX-License-Identifier: MIT
// Video state, cursor, the key codes of get_key and poll_key, and the
// drawing operations, on the scripted terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/scripted_terminal.h"

namespace {

using namespace screen;
namespace ks = platform::ks;

// Puts a scripted terminal and OS behind the screen code for one test. The constructor installs
// them before it resets the screen state. The destructor resets first and uninstalls afterwards,
// while both members are still alive, so no installed pointer outlives its object.
struct VideoTest : testing::Test {
  platform::ScriptedTerminal term;
  platform::ScriptedOs os;
  explicit VideoTest(int mode = 3) : term(mode) {
    platform::install_terminal(&term);
    platform::install_os(&os);
    screen::reset_state();
  }
  ~VideoTest() override {
    screen::reset_state();
    platform::install_os(nullptr);
    platform::install_terminal(nullptr);
  }
  // Gives the attribute byte that a slot number stands for in the table now in use, so the tests
  // need not spell out colours.
  uint8_t slot(int n) const { return video().attr_table[n]; }
};

struct ModeCase {
  int mode;
  uint16_t segment;
  int colour_mode;
  const uint8_t* table;
};

// Mode 2 is the case that keeps the two choices apart: it has the colour segment 0xB800 but the
// monochrome table.
TEST(VideoInit, ModeDecidesSegmentTableAndColourMode) {
  const ModeCase cases[] = {
      {3, 0xB800, 1, kColourTable},
      {7, 0xB000, 0, kMonoTable},
      {2, 0xB800, 0, kMonoTable},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    platform::ScriptedTerminal term(c.mode);
    platform::install_terminal(&term);
    // Without the reset, the window opened next would not be the first one, and video_init would
    // not run for this mode.
    screen::reset_state();
    open_window(1, 1, 24, 80);  // the first window runs video_init
    EXPECT_EQ(video().mode, c.mode);
    EXPECT_EQ(video().segment, c.segment);
    EXPECT_EQ(colour_mode(), c.colour_mode);
    EXPECT_EQ(std::memcmp(attr_table(), c.table, 16), 0);
    EXPECT_EQ(video().snow_wait, 0);
    EXPECT_EQ(term.cursor_shape, 0) << "hidden from the start";
    EXPECT_EQ(windows().blank_row[0], ' ');
    // The row holds 80 pairs of character and attribute, 160 bytes; index 159 (2 * 79 + 1) is the
    // attribute of the last cell.
    EXPECT_EQ(windows().blank_row[159], 1);
    screen::reset_state();
    // The terminal is local to this pass, so it has to be uninstalled before it goes out of scope.
    platform::install_terminal(nullptr);
  }
  EXPECT_EQ(kColourTable[2], 0x6F);
  EXPECT_EQ(kMonoTable[6], 0xF0);
}

// set_cursor_mode returns the mode that was in force before the call. Mode 5 is remembered as 5
// although it only hides the cursor, which is why the last call returns 5.
TEST_F(VideoTest, CursorModes) {
  open_window(1, 1, 24, 80);
  EXPECT_EQ(set_cursor_mode(1), 0);
  EXPECT_EQ(term.cursor_shape, 1);
  // A marker value: if the next call sent a shape at all, the 99 would be overwritten.
  term.cursor_shape = 99;  // a call for the mode in force sends nothing
  EXPECT_EQ(set_cursor_mode(1), 1);
  EXPECT_EQ(term.cursor_shape, 99);
  EXPECT_EQ(set_cursor_mode(5), 1);
  EXPECT_EQ(term.cursor_shape, 0) << "any other mode hides";
  EXPECT_EQ(set_cursor_mode(-1), 5);
  EXPECT_EQ(term.cursor_shape, 1) << "the start-up shape";
}

struct KeyCase {
  platform::Keystroke k;
  int code;
};

TEST_F(VideoTest, KeyCodes) {
  // A character of 0 or 224 leaves the decision to the scan code. Characters above 127 come back
  // as negative numbers: 130 - 256 = -126 and 255 - 256 = -1. Control codes without a meaning of
  // their own pass unchanged, such as 26, and special keys without a code give 0.
  const KeyCase cases[] = {
      {ks::Enter, key::Enter}, {{10, 0x1C}, key::Enter}, {ks::Tab, key::Tab},
      {ks::Esc, key::Esc}, {ks::Backspace, key::Backspace},
      {ks::F1, key::F1}, {ks::F2, key::F2}, {ks::fkey(5), key::F5}, {ks::F10, key::F10},
      {ks::Left, key::Left}, {ks::Right, key::Right}, {ks::Up, key::Up}, {ks::Down, key::Down},
      {ks::Ins, key::Ins}, {ks::Del, key::Del}, {ks::Home, key::Home}, {ks::End, key::End},
      {ks::PgUp, key::PgUp}, {ks::PgDn, key::PgDn},
      {{224, 0x48}, key::Up},       // the separate cursor keys
      {ks::chr('a'), 'a'}, {ks::chr(' '), ' '}, {{127, 0}, 127},
      {{1, 0}, key::Enter},         // Ctrl-A
      {{2, 0}, key::Tab},           // Ctrl-B
      {{26, 0}, 26},
      {{130, 0}, -126}, {{255, 0}, -1},
      {ks::ShiftTab, 0}, {{0, 0x85}, 0}, {{0, 0x10}, 0}, {{0, 0}, 0},
  };
  open_window(1, 1, 24, 80);
  for (const KeyCase& c : cases) term.key(c.k);
  for (const KeyCase& c : cases)
    EXPECT_EQ(get_key(), c.code) << int(c.k.ch) << "," << int(c.k.scan);
  // The script is used up exactly here, so each call took one keystroke, and those with code 0
  // were returned, not skipped.
  EXPECT_THROW(get_key(), platform::ScriptExhausted);
}

TEST_F(VideoTest, CtrlCAndResizeRepaintAndDeliverNothing) {
  open_window(5, 5, 2, 10);
  put_text(1, 1, 2, 5, "hello");
  set_cursor_mode(1);  // as in a field being edited
  // One get_key call takes all three: the first two each cause a repaint and only the x is
  // returned.
  term.keys({ks::CtrlC, {0, platform::kScanResize}, ks::chr('x')});
  EXPECT_EQ(get_key(), 'x');
  EXPECT_EQ(term.repaints, 2);
  // Window positions count from 1 and screen cells from 0, so position 1, 1 of a window at 5, 5 is
  // cell 4, 4.
  EXPECT_EQ(term.text(4, 4, 5), "hello");
  EXPECT_EQ(term.cursor_shape, 1) << "the cursor stays as it was";
  EXPECT_EQ(video().cursor_mode, 1);
}

TEST_F(VideoTest, GetKeyShowsTheScreenFirst) {
  open_window(1, 1, 24, 80);
  put_text(3, 3, 2, 3, "abc");
  // Runs inside the blocking read. The test makes no refresh_screen call, so the text can be on
  // the screen only because get_key drew it before waiting.
  term.then([&] { EXPECT_EQ(term.text(2, 2, 3), "abc"); });
  term.key(ks::Enter);
  EXPECT_EQ(get_key(), key::Enter);
}

TEST_F(VideoTest, PollKey) {
  open_window(1, 1, 24, 80);
  EXPECT_EQ(poll_key(), 0) << "nothing waiting: at once";
  term.keys({ks::Esc, ks::chr('7')});
  // An empty checkpoint serves as a barrier: poll_key does not go past it to the Enter, while the
  // blocking get_key does.
  term.then([] {});
  term.key(ks::Enter);
  EXPECT_EQ(poll_key(), key::Esc);
  EXPECT_EQ(poll_key(), '7');
  EXPECT_EQ(poll_key(), 0) << "a checkpoint holds back what follows";
  EXPECT_EQ(get_key(), key::Enter);
  term.key({0, platform::kScanResize});
  EXPECT_EQ(poll_key(), 0) << "a resize repaints and is no key";
  EXPECT_EQ(term.repaints, 1);
}

// The return values differ too: print_field gives the number of characters printed, 3 for "abc",
// while put_field gives the full width of 80.
TEST_F(VideoTest, PrintFieldPadsInSlot1AndPutFieldInItsOwnAttribute) {
  open_window(1, 1, 24, 80);
  // The Q cells are in slot 3, which neither call uses, so a cell left unwritten is wrong in both
  // character and attribute. Further down, the Q behind "1234" and "ab" shows that nothing spills
  // past the width.
  for (int r = 1; r <= 4; ++r) put_run(r, 1, 3, 80, 'Q');  // so every pad cell shows
  refresh_screen();
  EXPECT_EQ(print_field(1, 1, 2, 80, "%s", "abc"), 3);
  EXPECT_EQ(put_field(2, 1, 2, 80, "abc"), 80);
  refresh_screen();
  EXPECT_EQ(term.text(0), "abc" + std::string(77, ' '));
  EXPECT_EQ(term.text(1), "abc" + std::string(77, ' '));
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(term.attr(0, c), slot(c < 3 ? 2 : 1)) << c;
    EXPECT_EQ(term.attr(1, c), slot(2)) << c;
  }
  EXPECT_EQ(print_field(3, 1, 2, 4, "%d", 123456), 4) << "cut to the width";
  EXPECT_EQ(put_field(4, 1, 2, 2, "abcdef"), 2);
  refresh_screen();
  EXPECT_EQ(term.text(2, 0, 5), "1234Q");
  EXPECT_EQ(term.text(3, 0, 3), "abQ");
}

TEST_F(VideoTest, PrintCenteredStartsLeftOfTheColumnWhenTooLong) {
  struct Case {
    int width;
    const char* text;
    int first;  // screen column of the first character
  };
  const Case cases[] = {
      {4, "0123456789", 20 - 3},  // (4 - 10) / 2 = -3
      {5, "0123456789", 20 - 2},  // -5 / 2 truncates to -2
      {10, "abcd", 20 + 3},
      {9, "abcd", 20 + 2},
  };
  open_window(1, 1, 24, 80);
  int row = 1;
  for (const Case& c : cases) {
    // The return value is the width asked for, even when the text is longer. Column 21 counts from
    // 1, hence the 20 in the expected screen columns.
    EXPECT_EQ(print_centered(row, 21, 2, c.width, "%s", c.text), c.width);
    refresh_screen();
    EXPECT_EQ(term.text(row - 1, c.first, static_cast<int>(std::strlen(c.text))), c.text) << row;
    // The cell to the left is still blank, so the text starts exactly at the expected column and
    // not earlier.
    EXPECT_EQ(term.ch(row - 1, c.first - 1), ' ');
    ++row;
  }
}

TEST_F(VideoTest, FormattedTextIsCutAt81Characters) {
  open_window(1, 1, 24, 80);
  std::string longer(200, 'x');
  // The cut comes at 81 although a row has 80 cells: the last character is counted in the result
  // but has no place on the screen.
  EXPECT_EQ(print_at(1, 1, 2, "%s", longer.c_str()), 81);
  EXPECT_EQ(print_at(2, 1, 2, "%d-%s", 7, "ab"), 4);
  EXPECT_EQ(put_text(3, 1, 2, 2, "abc"), 2);
  EXPECT_EQ(put_text(3, 1, 2, 10, ""), 0);
  refresh_screen();
  EXPECT_EQ(term.text(0), std::string(80, 'x'));
  EXPECT_EQ(term.text(1, 0, 5), "7-ab ");
}

TEST_F(VideoTest, FillRectAndRuns) {
  open_window(1, 1, 24, 80);
  put_run(1, 1, 2, 5, 'a');
  put_column_run(2, 1, 2, 3, 'b');
  // Blanks rows 1 and 2 in columns 2 and 3, in slot 3. The runs of a and b show through wherever
  // the rectangle does not reach.
  fill_rect(1, 2, 3, 2, 2);
  refresh_screen();
  EXPECT_EQ(term.text(0, 0, 5), "a  aa");
  EXPECT_EQ(term.text(1, 0, 3), "b  ");
  EXPECT_EQ(term.attr(1, 1), slot(3));
  EXPECT_EQ(term.text(3, 0, 1), "b");
  // The column run began in row 2 and is three cells long, so it ends one row above this one.
  EXPECT_EQ(term.text(4, 0, 1), " ");
}

TEST_F(VideoTest, RestoreScreenAndRedrawAll) {
  open_window(1, 1, 24, 80);
  put_text(1, 1, 2, 3, "abc");
  set_cursor_mode(0);
  refresh_screen();
  // The cursor gets its start-up shape back for the time outside the program, while the hidden
  // mode 0 is kept aside for redraw_all.
  restore_screen();
  EXPECT_TRUE(term.is_suspended);
  EXPECT_EQ(term.text(0, 0, 3), "   ");
  EXPECT_EQ(term.attr(0, 0), 0x07);
  EXPECT_EQ(term.cursor_row, 1);
  EXPECT_EQ(term.cursor_col, 1);
  EXPECT_EQ(term.cursor_shape, 1);
  EXPECT_EQ(video().remembered_cursor_mode, 0);
  EXPECT_TRUE(windows().screen_deferred);

  redraw_all();
  EXPECT_FALSE(term.is_suspended);
  EXPECT_EQ(term.resumed, 1);
  // Nothing was written again since the terminal was blanked, so this text comes from what the
  // windows kept.
  EXPECT_EQ(term.text(0, 0, 3), "abc");
  EXPECT_EQ(term.cursor_shape, 0) << "the mode remembered by restore_screen";
}

TEST_F(VideoTest, PutCellUsesScreenCoordinatesAndDropsCellsOffTheScreen) {
  open_window(1, 1, 24, 80);
  // Row 24 lies below the 24-row window, so the cell is not clipped to the window. No refresh
  // follows either: put_cell writes straight to the terminal.
  put_cell(24, 79, 2, 'z');
  put_cell(25, 0, 2, 'y');
  put_cell(0, 80, 2, 'y');
  put_cell(-1, 0, 2, 'y');
  put_cell(0, 0, BOX | 1, 200);  // no such box part
  EXPECT_EQ(term.ch(24, 79), 'z');
  EXPECT_EQ(term.attr(24, 79), slot(2));
  // Of the five calls only the first is a write; the three cells off the screen and the unknown
  // box part leave the count alone.
  EXPECT_EQ(term.cell_writes, 1);
}

}  // namespace
