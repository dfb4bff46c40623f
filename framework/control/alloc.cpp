// SPDX-License-Identifier: MIT
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/control/control.h"
#include "platform/os.h"
#include "platform/terminal.h"

namespace control {

namespace {
// Leave curses mode without clearing, or a message on standard error would
// be lost when the terminal is given back; what was drawn stays on screen.
void leave_screen() {
  if (platform::Terminal* t = platform::installed_terminal()) t->suspend(false);
}
}  // namespace

void* alloc_zeroed(size_t size) {
  // Four bytes more than asked, as callers of old relied on a little slack.
  void* block = std::malloc(size + 4);
  if (block == nullptr) {
    leave_screen();
    std::fputs("\nOut of memory", stderr);
    std::fflush(stderr);
    std::getchar();
    // No caller checks for an empty block: ending here is the only safe way.
    platform::os().exit(1);
    std::abort();
  }
  std::memset(block, 0, size);
  return block;
}

void abort_program(const char* fmt, ...) {
  char message[80];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  leave_screen();
  std::fputs(message, stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  platform::os().exit(1);
  std::abort();  // not reached: exit never returns
}

}  // namespace control
