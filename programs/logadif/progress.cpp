// SPDX-License-Identifier: MIT
#include "programs/logadif/progress.h"

#include <unistd.h>

#include "recmgr/storage.h"

namespace logadif {

namespace {
constexpr double kEvery = 0.25;  // seconds between redraws
}

Progress::Progress(std::FILE* err, const char* what)
    : err_(err), what_(what), on_(isatty(fileno(err)) == 1) {
  start_ = last_ = recmgr::now_seconds();
}

void Progress::update(long records, double fraction) {
  if (!on_) return;
  double now = recmgr::now_seconds();
  if (now - last_ < kEvery) return;
  last_ = now;
  double rate = now > start_ ? records / (now - start_) : 0;
  if (fraction >= 0)
    std::fprintf(err_, "\rlogadif: %s %ld records, %.0f/s, %3.0f%%\033[K", what_, records, rate,
                 fraction > 1 ? 100.0 : fraction * 100);
  else
    std::fprintf(err_, "\rlogadif: %s %ld records, %.0f/s\033[K", what_, records, rate);
  std::fflush(err_);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
}

}  // namespace logadif
