// SPDX-License-Identifier: MIT
// A check of a whole log for the tests, the fuzz targets and the crash
// campaign: the storage's check of a local log file (logcopy --check's), then
// a walk of every key through the record manager, on either back end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qso/contact.h"

namespace qlogtest {

struct LogCheck {
  std::string problem;  // empty when the log is sound
  std::vector<qso::ContactRecord> records;  // in contact-number order
  bool never_created = false;  // no such log (open gives "no file"): not a damage by itself
  bool ok() const { return problem.empty(); }
};

// path is the log file (QLOG.DAT); with QLOG_SERVER set the log on the
// server, where only the key walk runs. Every key must give the same records,
// in the order of the key's value in each record, with that value in the key
// buffer; contact numbers must be unique.
LogCheck check_log(const std::string& path);

}  // namespace qlogtest
