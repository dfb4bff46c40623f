// SPDX-License-Identifier: MIT
// What the PostgreSQL storage offers beside the storage interface.
#pragma once
#include <string>

#include "recmgr/storage.h"

namespace recmgr {

// Removes a log from the server (its table, sequence and catalog entry), so
// that logcopy can take back a copy it could not finish.
Res drop_pg_storage(const std::string& server, const std::string& path);

// Why the server cannot take a log name, in words ("it is longer than 50
// bytes"); null when it can. Open and create refuse such names (BadName).
const char* pg_name_refusal(const std::string& name);

}  // namespace recmgr
