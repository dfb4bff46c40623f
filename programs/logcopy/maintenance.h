// SPDX-License-Identifier: MIT
// logcopy's work on one local log: a backup taken while stations work, and
// the check of the file.
#pragma once
#include <cstdio>
#include <string>

#include "recmgr/place.h"

namespace logcopy {

// Both work on the local file log.path, and say so when the programs would
// use the log on a server (log.server set).
// Writes a backup of the log to copy (a new file, or a folder for the default
// name); copy empty: the default name beside the log. Exit status.
int backup(const recmgr::Place& log, const std::string& copy, std::FILE* out, std::FILE* err);
// Checks the log; 0 when sound, 1 with the faults found (or when it cannot).
int check(const recmgr::Place& log, std::FILE* out, std::FILE* err);

}  // namespace logcopy
