// SPDX-License-Identifier: MIT
#include "platform/progress_line.h"

#include <unistd.h>

#include <cstdarg>

namespace platform {

// Redraws one status line in place on a terminal: show() returns at once when isatty fails, and
// clear() erases only what shown_ says was drawn.
ProgressLine::ProgressLine(std::FILE* err) : err_(err), on_(isatty(fileno(err)) == 1) {}

void ProgressLine::show(const char* format, ...) {
  if (!on_) return;
  std::fputc('\r', err_);
  va_list args;
  va_start(args, format);
  std::vfprintf(err_, format, args);
  va_end(args);
  // Erasing after the text removes the tail of a longer earlier line.
  std::fputs("\033[K", err_);
  std::fflush(err_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
}

}  // namespace platform
