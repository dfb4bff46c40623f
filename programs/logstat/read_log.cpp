// The log read the way logadif export reads it (logbook::scan_log): one
// small function, so that logstat can take the contacts another way.
#include "programs/logbook/log_scan.h"
#include "programs/logstat/logstat.h"

namespace logstat {

bool read_log(const std::function<void(const logbook::ContactRecord&)>& each, std::FILE* err) {
  std::string error;
  logbook::ScanStatus st = logbook::scan_log(
      0,
      [&](const logbook::ContactRecord& rec) {
        each(rec);
        return true;
      },
      error);
  if (st == logbook::ScanStatus::Done) return true;
  std::fprintf(err, "logstat: %s\n", error.c_str());
  return false;
}

}  // namespace logstat
