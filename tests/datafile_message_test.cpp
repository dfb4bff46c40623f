// SPDX-License-Identifier: MIT
// The message line: a window over line 24 that waits for Enter alone and
// leaves the screen beneath exactly as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;

std::vector<uint16_t> cells(const platform::ScriptedTerminal& t) {
  std::vector<uint16_t> v;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) v.push_back(static_cast<uint16_t>(t.ch(r, c) << 8 | t.attr(r, c)));
  return v;
}

// A full-screen window with a different character and slot in every cell
// of its last rows, so any cell left wrong by the message line shows.
void draw_background() {
  screen::open_window(1, 1, 24, 80);
  for (int row = 20; row <= 24; ++row)
    for (int col = 1; col <= 80; ++col)
      screen::put_char(row, col, (row + col) % 16, 'A' + (row * 7 + col) % 26);
  screen::put_text(2, 3, 2, 40, "contact screen");
  // Every cell written, so the screen holds exactly what the windows show.
  screen::redraw_all();
}

TEST(ShowMessage, OnlyEnterEndsItAndTheScreenComesBack) {
  qlogtest::Scenario sc;
  std::vector<uint16_t> before;
  std::string line, shown_later;
  std::vector<uint8_t> attrs;
  sc.term.then([&] {
    line = sc.term.text(23);
    for (int c = 0; c < 80; ++c) attrs.push_back(sc.term.attr(23, c));
  });
  sc.term.keys({ks::Esc, ks::chr('x'), ks::chr(' '), ks::Tab, ks::Backspace, ks::F1,
                ks::fkey(10), ks::Up, ks::Down, ks::Left, ks::Right, ks::Home, ks::End,
                ks::PgUp, ks::PgDn, ks::Ins, ks::Del, ks::ShiftTab, ks::chr('\xE9'),
                ks::CtrlC, ks::chr(27)});
  sc.term.then([&] { shown_later = sc.term.text(23); });
  sc.term.key(ks::Enter);
  int r = 0;
  sc.run([&] {
    draw_background();
    before = cells(sc.term);
    r = data::show_message("Record Does Not Exist %d", 7);
    screen::refresh_screen();
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  std::string expect = " Record Does Not Exist 7";
  expect.resize(65, ' ');
  expect += "CR to Continue ";
  EXPECT_EQ(line, expect);
  EXPECT_EQ(shown_later, expect);
  uint8_t slot6 = screen::attr_table()[6];
  for (int c = 0; c < 80; ++c) EXPECT_EQ(attrs[c], slot6) << "column " << c;
  EXPECT_EQ(sc.term.bells, 1);
  EXPECT_EQ(cells(sc.term), before);
}

TEST(ShowMessage, LongTextsAreCutAt64Cells) {
  struct {
    int length;
  } cases[] = {{63}, {64}, {70}, {81}, {300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    qlogtest::Scenario sc;
    std::string text;
    for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    std::string line;
    sc.term.then([&] { line = sc.term.text(23); });
    sc.term.key(ks::Enter);
    sc.run([&] { data::show_message("%s", text.c_str()); });
    std::string expect(1, ' ');
    expect += text.substr(0, 64);
    expect.resize(65, ' ');
    expect += "CR to Continue ";
    EXPECT_EQ(line, expect);
  }
}

}  // namespace
