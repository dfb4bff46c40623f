// SPDX-License-Identifier: MIT
// How much the window layer saves: cells written for opening and closing a
// dialog over a full screen and for typing one character into a field,
// against repainting all 80 x 25 cells for each step; then the bytes the
// ncurses terminal sends to a pseudo-terminal for the same steps.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/os.h"
#include "platform/scripted_terminal.h"

using namespace screen;

namespace {

constexpr long kFullScreen = 80 * 25;

// A program's screen: every line of the base window in use, and a legend.
void draw_base() {
  open_window(1, 1, 24, 80);
  frame_window(0, 1);
  for (int r = 2; r < 24; ++r) print_field(r, 2, r % 3 == 0 ? 2 : 1, 78, "%02d  Contact %-10d  W1AW  14.025  599 599  CW  100", r, r * 37);
  show_legend("^F1^ Help  ^Tab^ Back  ^Enter^ Accept  ^Esc^ Exit> ADD ");
}

void open_dialog() {
  open_window(8, 20, 8, 40);
  frame_window(3, 2);
  print_centered(1, 1, 2, 40, "%s", " Key Selection ");
  for (int r = 2; r < 8; ++r) print_at(r, 3, 1, "%d  Key number %d", r - 1, r - 1);
  show_legend("^Arrows^ Select  ^Enter^ Accept  ^Esc^ Exit");
}

// One typed character in a 20-wide field at line 12, as the editor does it.
void type_into_field(int pos, char c) {
  put_char(12, 30 + pos, 2, c);
  goto_cell(12, 31 + pos);
}

void ratio(const char* what, long cells) {
  std::printf("  %-34s %6ld cells   full repaint %ld   ratio %.4f\n", what, cells, kFullScreen,
              static_cast<double>(cells) / kFullScreen);
}

void scripted_counts() {
  platform::ScriptedTerminal term;
  platform::ScriptedOs os;
  platform::install_terminal(&term);
  platform::install_os(&os);
  screen::reset_state();
  draw_base();
  refresh_screen();
  std::printf("Cells written (scripted terminal)\n");
  ratio("first screen", term.cell_writes);

  term.cell_writes = 0;
  open_dialog();
  refresh_screen();
  long opened = term.cell_writes;
  term.cell_writes = 0;
  close_window();
  refresh_screen();
  long closed = term.cell_writes;
  ratio("(a) open a dialog", opened);
  ratio("(a) close it", closed);
  ratio("(a) open and close, per step", (opened + closed) / 2);

  term.cell_writes = 0;
  const int chars = 20;
  for (int i = 0; i < chars; ++i) {
    type_into_field(i, static_cast<char>('A' + i));
    refresh_screen();
  }
  ratio("(b) one typed character", term.cell_writes / chars);

  term.cell_writes = 0;
  redraw_all();
  ratio("redraw_all (Ctrl-C)", term.cell_writes);
  screen::reset_state();
  platform::install_terminal(nullptr);
  platform::install_os(nullptr);
}

// The program in the pseudo-terminal: keys choose the steps.
[[noreturn]] void pty_child() {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("NO_COLOR");
  platform::install_terminal(&platform::real_terminal());
  platform::install_os(&platform::real_os());
  draw_base();
  int pos = 0;
  for (;;) {
    int k = get_key();
    if (k == 'o') open_dialog();
    if (k == 'c') close_window();
    if (k == 'f') type_into_field(pos++ % 20, 'x');
    if (k == 'r') redraw_all();
    if (k == 'q') break;
  }
  close_window();
  std::exit(0);
}

// Reads what the terminal sends until it has been quiet for a while.
long drain(int fd) {
  long total = 0;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 250) <= 0) return total;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += n;
  }
}

void pty_bytes() {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return;
  }
  if (pid == 0) pty_child();
  long first = drain(master);
  auto step = [&](char key) {
    if (write(master, &key, 1) != 1) return -1L;
    return drain(master);
  };
  long full = step('r');
  long opened = step('o');
  long closed = step('c');
  long typed = 0;
  const int chars = 10;
  for (int i = 0; i < chars; ++i) typed += step('f');
  step('q');
  drain(master);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);

  std::printf("Bytes sent to a pseudo-terminal (ncurses, xterm-256color, UTF-8)\n");
  std::printf("  first screen %ld bytes, full repaint (redraw_all) %ld bytes\n", first, full);
  auto show = [&](const char* what, long bytes) {
    std::printf("  %-34s %6ld bytes  ratio to a full repaint %.4f\n", what, bytes,
                full > 0 ? static_cast<double>(bytes) / full : 0.0);
  };
  show("(a) open a dialog", opened);
  show("(a) close it", closed);
  show("(b) one typed character", typed / chars);
}

}  // namespace

int main() {
  scripted_counts();
  pty_bytes();
  return 0;
}
