// SPDX-License-Identifier: MIT
// Shows a line, notes its process id in probe.pid, then chains to the
// program named by its argument through LOGDIR.
#include <unistd.h>

#include <cstdio>

#include "framework/chain/chain.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  if (FILE* f = std::fopen("probe.pid", "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    std::fclose(f);
  }
  platform::install_terminal(&platform::real_terminal());
  screen::open_window(1, 1, 24, 80);
  screen::print_at(2, 2, 1, "chain probe");
  screen::refresh_screen();
  control::chain_program("LOGDIR", argc > 1 ? argv[1] : "");
}
