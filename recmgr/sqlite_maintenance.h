// SPDX-License-Identifier: MIT
// Keeping a local log safe: a consistent copy while stations work on it, and
// a check of the file against what the record manager expects of it.
#pragma once
#include <string>
#include <vector>

#include "recmgr/storage.h"

namespace recmgr {

// Copies the local log at from into a new log at to (SQLite's online
// backup: one snapshot, taken while other stations go on writing). to must
// not exist (Exists); it appears whole or not at all. records gets the
// number of records copied; why gets words for Error.
Res backup_sqlite_log(const std::string& from, const std::string& to, long* records,
                      std::string* why);

// What the check found: faults empty means the log is sound.
struct CheckResult {
  long records = 0;
  int keys = 0;
  long fault_count = 0;             // all faults found
  std::vector<std::string> faults;  // the first kMaxFaultTexts of them, in words
};
constexpr int kMaxFaultTexts = 20;

// SQLite's integrity check of the file, then the record manager's own:
// every record's key values as its key columns and index entries hold them,
// one index entry per record and key, unique keys unique, the sequence
// counter above every number in use, each variable part no longer than a
// data buffer holds and, when sound is given, sound by its own test (the
// caller's, who knows what it holds). Ok when the check ran (faults or not);
// NoSuchFile, NotLog (not a log at all) or Error when it could not.
using VariableCheck = bool (*)(const uint8_t* bytes, size_t n);
Res check_sqlite_log(const std::string& path, CheckResult& out, std::string* why,
                     VariableCheck sound = nullptr);

}  // namespace recmgr
