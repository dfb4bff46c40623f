// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Terminal* g_terminal = nullptr;
}

Terminal& terminal() {
  if (g_terminal == nullptr) {
    std::fputs("no terminal installed\n", stderr);
    std::abort();
  }
  return *g_terminal;
}

void install_terminal(Terminal* t) { g_terminal = t; }

Terminal* installed_terminal() { return g_terminal; }

}  // namespace platform
