// SPDX-License-Identifier: MIT
// The progress line on standard error while it is a terminal: records so
// far, records per second and, when known, how much of the work is done.
#pragma once
#include <cstdio>

#include "platform/progress_line.h"

namespace logadif {

class Progress {
 public:
  // Shows nothing unless err is a terminal.
  Progress(std::FILE* err, const char* what);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // fraction: 0..1 of the work, or below 0 when it is not known. Redraws at
  // most a few times a second.
  void update(long records, double fraction);
  // Takes the line away (before other messages and at the end).
  void clear() { line_.clear(); }

 private:
  platform::ProgressLine line_;
  const char* what_;
  double start_ = 0, last_ = 0;
};

}  // namespace logadif
