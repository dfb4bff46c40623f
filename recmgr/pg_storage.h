// What the PostgreSQL storage offers beside the storage interface.
#pragma once
#include <string>

#include "recmgr/storage.h"

namespace recmgr {

// Removes a log from the server (its table, sequence and catalog entry), so
// that logcopy can take back a copy it could not finish.
Res drop_pg_storage(const std::string& server, const std::string& path);

}  // namespace recmgr
