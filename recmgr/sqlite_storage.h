// SQLite storage internals shared with the tests.
#pragma once
#include <string>

#include "recmgr/storage.h"

namespace recmgr {

// PRAGMA user_version of a log: 2 with the records' variable part (column
// var); 1, an earlier build's, is converted when it is opened for writing.
constexpr int kFormatVersion = 2;
constexpr int kFormatWithoutVariable = 1;

// True for the statfs magic numbers of network and cluster file systems.
bool is_network_fs(long magic);
// NetworkFs when the folder of path lies on one.
Res network_check(const std::string& path);
// Ok when path looks like a whole SQLite file (before SQLite touches it).
Res check_log_header(const std::string& path);

}  // namespace recmgr
