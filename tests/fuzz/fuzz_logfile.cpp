// SPDX-License-Identifier: MIT
// The record manager opening a log someone else made, in two ways:
//  - damaged: QLOG.DAT and its write-ahead log as the input gives them;
//  - altered: the seed log changed through SQLite itself by statements the
//    input picks (objects of its own in the schema: tables, indexes,
//    triggers, views; changed and added rows) and by SQL the input gives,
//    left in valid WAL frames beside the log, as a station killed before
//    its checkpoint leaves them.
// Either way the log is checked as logcopy --check does, then every key
// read both ways, reads by value, an insert, an update and a delete. A log
// whose schema holds a trigger or a view must be refused at open.
// Input: (damaged) the log file, its -wal file, separated by kSeparator;
// (altered) kAltered, statement picks (a byte each), kSeparator, SQL.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recmgr/sqlite_maintenance.h"
#include "tests/fuzz/support/engine_ops.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {

// What someone may put into a log, picked by a byte each.
const char* const kAlterations[] = {
    "CREATE TRIGGER t_ins AFTER INSERT ON records BEGIN DELETE FROM records WHERE id <> new.id; END",
    "CREATE TRIGGER t_upd BEFORE UPDATE ON records BEGIN SELECT RAISE(ABORT, 'no'); END",
    "CREATE TRIGGER t_del AFTER DELETE ON records BEGIN INSERT INTO records SELECT * FROM records LIMIT 1; END",
    "CREATE VIEW v AS SELECT * FROM records",
    "ALTER TABLE records RENAME TO kept; CREATE VIEW records AS SELECT * FROM kept",
    "CREATE TRIGGER t_view INSTEAD OF INSERT ON records BEGIN SELECT 1; END",
    "CREATE TABLE extra (x)",
    "CREATE INDEX slow ON records (length(rec))",
    "DROP INDEX records_k1",
    "DROP INDEX records_k2; CREATE INDEX records_k2 ON records (k2)",
    "ALTER TABLE records ADD COLUMN x INTEGER DEFAULT 1",
    "ANALYZE",
    "UPDATE records SET k1 = randomblob(length(k1)) WHERE id % 3 = 0",
    "UPDATE records SET rec = zeroblob(length(rec) - 1) WHERE id = (SELECT min(id) FROM records)",
    "DELETE FROM records WHERE id % 2 = 0",
    ("INSERT INTO records SELECT id + 100000, rec, k0 + 100000, s0 + 100000, k1, s1, k2, s2, k3, s3,"
     " k4, s4, k5, s5, k6, s6 FROM records"),
    "UPDATE meta SET next_seq = 1",
    "UPDATE meta SET spec = zeroblob(1040)",
    "PRAGMA user_version = 2",
    "PRAGMA application_id = 0",
};
constexpr size_t kPicks = sizeof kAlterations / sizeof kAlterations[0];
constexpr char kAltered[] = "ALTERED\n";

// The SQL the input gives may not reach outside the log nor run long.
int authorize(void*, int action, const char* a, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  if (action == SQLITE_FUNCTION && a && std::strcmp(a, "load_extension") == 0) return SQLITE_DENY;
  if (action == SQLITE_PRAGMA && a &&
      (std::strcmp(a, "journal_mode") == 0 || std::strcmp(a, "wal_checkpoint") == 0))
    return SQLITE_DENY;
  return SQLITE_OK;
}
int steps_left = 0;
int bounded(void*) { return --steps_left < 0; }

bool copy_file(const char* from, const char* to) {
  std::string bytes = qlogfuzz::read_file(from);
  if (bytes.empty() && access(from, F_OK) != 0) return false;
  return qlogfuzz::write_file(to, bytes);
}

bool has_code(const char* path) {
  sqlite3* db = nullptr;
  bool code = false;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      code = sqlite3_column_int(s, 0) > 0;
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return code;
}

// The seed log altered by the picks and the SQL, its changes left in the
// WAL: the files are taken while the connection that wrote them is open.
void altered(const std::string& picks, const std::string& sql) {
  qlogfuzz::remove_log("work.DAT");
  if (!qlogfuzz::copy_seed("QLOG.DAT", "work.DAT")) std::abort();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2("work.DAT", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr);
  for (unsigned char p : picks.substr(0, 16)) sqlite3_exec(db, kAlterations[p % kPicks], nullptr, nullptr, nullptr);
  sqlite3_set_authorizer(db, authorize, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  steps_left = 200000;
  sqlite3_progress_handler(db, 100, bounded, nullptr);
  if (!sql.empty()) sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  copy_file("work.DAT", "QLOG.DAT");
  copy_file("work.DAT-wal", "QLOG.DAT-wal");
  sqlite3_close(db);
  qlogfuzz::remove_log("work.DAT");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qlogfuzz::enter_scratch_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t mark = sizeof kAltered - 1;
  const bool alter = size >= mark && std::memcmp(data, kAltered, mark) == 0;
  auto parts = alter ? qlogfuzz::split(data + mark, size - mark, 2) : qlogfuzz::split(data, size, 2);
  qlogfuzz::remove_log("QLOG.DAT");
  if (alter) {
    altered(parts[0], parts[1]);
  } else {
    qlogfuzz::write_file("QLOG.DAT", parts[0]);
    if (!parts[1].empty()) qlogfuzz::write_file("QLOG.DAT-wal", parts[1]);
  }
  const bool code = alter && has_code("QLOG.DAT");
  recmgr::CheckResult check;
  std::string why;
  recmgr::check_sqlite_log("QLOG.DAT", check, &why);
  int open = qlogfuzz::exercise_log("QLOG.DAT", parts[0]);
  if (code && open == 0) {
    std::fprintf(stderr, "a log with a trigger or a view was opened\n");
    std::abort();
  }
  return 0;
}
