// SPDX-License-Identifier: MIT
// A small screen for the real-terminal test: a full-screen window with a
// legend, a framed dialog in each box style, and a window that shows the
// key codes get_key delivers. 'q' ends it; 's' hands the screen to the
// script named by TERMDEMO_OUTSIDE, as the help editor does, and takes it back.
#include <cstdio>
#include <cstdlib>

#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/terminal.h"

using namespace screen;

int main() {
  platform::install_terminal(&platform::real_terminal());
  platform::install_os(&platform::real_os());

  open_window(1, 1, 24, 80);
  show_legend("^F1^ Help  ^q^ Quit> DEMO ");
  print_at(1, 2, 5, "MODE=%d COLOUR=%d", video().mode, colour_mode());

  // Dialogs of 4 x 10 on line 3, one per style, 11 columns apart.
  for (int style = 0; style < kBoxStyles; ++style) {
    open_window(3, 2 + 11 * style, 4, 10);
    frame_window(style, 1);
    print_at(2, 3, 2, "S%d", style);
  }

  // The key log: the last code and how many keys came.
  open_window(10, 1, 12, 80);
  draw_box(1, 1, 1, 12, 80);
  print_at(2, 3, 1, "LAST=none COUNT=0");
  int count = 0;
  char line[81] = "";
  int used = 0;
  for (;;) {
    int code = get_key();
    if (code == 'q') break;
    const char* outside = std::getenv("TERMDEMO_OUTSIDE");
    if (code == 's' && outside != nullptr) {
      restore_screen();
      platform::os().spawn_wait("sh", outside);
      redraw_all();
      continue;
    }
    ++count;
    print_field(2, 3, 1, 60, "LAST=%d COUNT=%d", code, count);
    int n = std::snprintf(line + used, sizeof line - used, "%d ", code);
    if (n < 0 || used + n >= 76) {
      used = 0;
      line[0] = '\0';
      n = std::snprintf(line, sizeof line, "%d ", code);
    }
    used += n;
    print_field(4, 3, 1, 76, "%s", line);
  }
  for (int i = 0; i < kBoxStyles + 2; ++i) close_window();
  return 0;
}
