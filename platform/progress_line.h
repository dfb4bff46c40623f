// SPDX-License-Identifier: MIT
// A progress line on standard error while it is a terminal: drawn again in
// place ("\r", the text, erase to the end of the line) and taken away
// before other messages and at the end. On a file or a pipe it shows
// nothing, so logs of a run hold only its messages. What the line says (and
// how often) is the caller's: the programs' long runs (import, export,
// copy, standings) share only this.
#pragma once
#include <cstdio>

namespace platform {

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* err);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  bool on() const { return on_; }
  // The line, as printf would write it (numbers and fixed words only).
  void show(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void clear();

 private:
  std::FILE* err_;
  bool on_;
  bool shown_ = false;
};

}  // namespace platform
