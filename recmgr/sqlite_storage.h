// SPDX-License-Identifier: MIT
// SQLite storage internals shared with the tests.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "recmgr/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace recmgr {

// PRAGMA user_version of a log: 3 for one made, or whose records were
// widened, by this build (an earlier build refuses it); 2 with the records'
// variable part (column var); 1, an earlier build's, without it, converted
// when it is opened for writing.
constexpr int kFormatVersion = 3;
constexpr int kFormatWithVariable = 2;
constexpr int kFormatWithoutVariable = 1;
constexpr bool known_format(long long v) { return v >= kFormatWithoutVariable && v <= kFormatVersion; }
constexpr int kApplicationId = 0x514C4F47;  // "QLOG"

// The SQL of a new log's tables (meta empty, records), and of its keys'
// indexes, exactly as a create makes them (an open checks them so).
std::string log_tables_sql(const Layout& layout);
std::string log_indexes_sql(const Layout& layout);
// The storage result of an SQLite result code.
Res sqlite_result(int rc);
// The system's cause of a connection's last failure when it names one
// (the descriptor limit, a permission, a full disk), else SQLite's words.
std::string sqlite_cause(sqlite3* db, const std::string& path);
// Binds a key's value, and a row's variable part (an empty part is an
// empty blob, never NULL), as an insert stores them.
void bind_key(sqlite3_stmt* s, int at, const KeyValue& v);
void bind_variable_part(sqlite3_stmt* s, int at, const Row& row);

// The page cache of an open while it runs batches, in KiB: the whole log up
// to kBulkCacheKiB (random keys of a large log touch most pages of their
// indexes in every batch, and a smaller cache writes them out and reads them
// back many times over), never less than a single write's cache. SQLite
// takes the pages only as they are used.
constexpr int kBulkCacheKiB = 256 * 1024;
int bulk_cache_kib(int64_t log_bytes);

// True for the statfs magic numbers of network and cluster file systems.
bool is_network_fs(long magic);
// NetworkFs when the folder of path lies on one.
Res network_check(const std::string& path);
// Ok when path looks like a whole SQLite file (before SQLite touches it).
Res check_log_header(const std::string& path);

// Connects to an existing log (after check_log_header): read-write when
// this user may write it and the files beside it, else read only, with
// read_only saying why in words. Ok, or the failure (Denied: status_detail).
Res connect_log(const std::string& path, sqlite3** db, std::string& read_only);
// Gives a file of ours beside the log (fd, or else file) the log's group
// and its mode's permission bits, so that a group sharing the log can use
// it; anything else is left as it is.
void share_like_log(const std::string& log, int fd, const std::string& file = "");
// sqlite3_open_v2 for every connection to a log or a copy of one: the
// schema is not trusted (no trigger or view runs, only innocuous functions).
// vfs: another of SQLite's file layers (bulk_vfs()), null for the default.
int open_log_connection(const std::string& path, int flags, sqlite3** db, const char* vfs = nullptr);
// The file layer for a new file written in one go (a copy, a backup): the
// default one, with runs of adjacent page writes sent to the file together.
const char* bulk_vfs();
// What the log's schema holds besides its own tables and indexes, one text
// per object (a trigger, a view, another table or index). With the layout,
// the log's own tables and indexes must also be as a create makes them.
Res foreign_objects(sqlite3* db, const Layout* layout, std::vector<std::string>& out);

// A new log or copy of one is built in a private folder beside its target
// and linked to the target's name once whole: no one sees half of it, a
// file of that name is never replaced, and no one can plant a name SQLite
// opens while it is built (its journals beside it).
class NewLogFile {
 public:
  NewLogFile() = default;
  NewLogFile(const NewLogFile&) = delete;
  NewLogFile& operator=(const NewLogFile&) = delete;
  ~NewLogFile();
  // Makes the empty file with its final mode; false with errno.
  bool make(const std::string& target, mode_t mode);
  const std::string& path() const { return file_; }
  // Syncs it and gives it the target's name: Exists when a file has that
  // name by now; Error with errno.
  Res place();

 private:
  std::string target_, folder_, file_;
};

}  // namespace recmgr
