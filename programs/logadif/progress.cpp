// SPDX-License-Identifier: MIT
#include "programs/logadif/progress.h"

#include "recmgr/storage.h"

namespace logadif {

namespace {
constexpr double kEvery = 0.25;  // seconds between redraws
}

Progress::Progress(std::FILE* err, const char* what) : line_(err), what_(what) {
  start_ = last_ = recmgr::now_seconds();
}

void Progress::update(long records, double fraction) {
  if (!line_.on()) return;
  double now = recmgr::now_seconds();
  if (now - last_ < kEvery) return;
  last_ = now;
  double rate = now > start_ ? records / (now - start_) : 0;
  if (fraction >= 0)
    line_.show("logadif: %s %ld records, %.0f/s, %3.0f%%", what_, records, rate, fraction > 1 ? 100.0 : fraction * 100);
  else
    line_.show("logadif: %s %ld records, %.0f/s", what_, records, rate);
}

}  // namespace logadif
