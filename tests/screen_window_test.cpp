// The window stack on the scripted terminal: which cells a refresh writes
// and when, legends, boxes, closing, moving and resizing.
#include <gtest/gtest.h>

#include <vector>

#include "framework/help/helpfile.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/scripted_terminal.h"

namespace {

using platform::ks::Enter;
using platform::ks::Esc;
using namespace screen;

// Records every cell write so a test can tell what reached the screen.
struct RecordingTerminal : platform::ScriptedTerminal {
  struct Write {
    int row, col;
    uint8_t ch, attr;
  };
  std::vector<Write> writes;
  void put_cell(int row, int col, uint8_t c, uint8_t a) override {
    writes.push_back({row, col, c, a});
    ScriptedTerminal::put_cell(row, col, c, a);
  }
};

struct WindowTest : testing::Test {
  RecordingTerminal term;
  platform::ScriptedOs os;
  WindowTest() {
    platform::install_terminal(&term);
    platform::install_os(&os);
    screen::reset_state();
  }
  ~WindowTest() override {
    screen::reset_state();
    platform::install_os(nullptr);
    platform::install_terminal(nullptr);
  }
  // The base window of every program, with a letter in each cell.
  void open_full_base(char c = '.') {
    open_window(1, 1, 24, 80);
    for (int r = 1; r <= 24; ++r) put_run(r, 1, 1, 80, c);
    refresh_screen();
  }
};

TEST_F(WindowTest, DialogOpenedAndClosedBeforeAKeyShowsNothing) {
  open_full_base();
  term.writes.clear();
  open_window(5, 10, 5, 20);
  put_run(1, 1, 2, 20, 'X');
  close_window();
  refresh_screen();
  for (const auto& w : term.writes) EXPECT_NE(w.ch, 'X') << w.row << "," << w.col;
  for (int r = 0; r < 24; ++r) EXPECT_EQ(term.text(r), std::string(80, '.')) << r;
}

}  // namespace
