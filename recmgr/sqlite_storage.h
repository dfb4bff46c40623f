// SQLite storage internals shared with the tests.
#pragma once
#include <string>
#include <vector>

#include "recmgr/storage.h"

struct sqlite3;

namespace recmgr {

// True for the statfs magic numbers of network and cluster file systems.
bool is_network_fs(long magic);
// NetworkFs when the folder of path lies on one.
Res network_check(const std::string& path);
// Ok when path looks like a whole SQLite file (before SQLite touches it).
Res check_log_header(const std::string& path);

// sqlite3_open_v2 for every connection to a log or a copy of one: the
// schema is not trusted (no trigger or view runs, only innocuous functions).
int open_log_connection(const std::string& path, int flags, sqlite3** db);
// What the log's schema holds besides its own tables and indexes, one text
// per object (a trigger, a view, another table or index). With the layout,
// the log's own tables and indexes must also be as a create makes them.
Res foreign_objects(sqlite3* db, const Layout* layout, std::vector<std::string>& out);

}  // namespace recmgr
