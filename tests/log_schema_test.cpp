// SPDX-License-Identifier: MIT
// A log file that carries objects of its own (a trigger, a view, another
// table or index) is refused before anything in it can run; the check lists
// each of them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programs/logadif/logadif.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/recmgr.h"
#include "recmgr/sqlite_storage.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"

namespace {

// Makes a small log, plants SQL objects in it through a plain SQLite connection, and checks that
// opening, importing, checking and backing up each answer with a refusal or a listing and leave
// the file's bytes alone. Folder holds the directory and the path of one case's log, so each case
// starts from a fresh file. The order matters: the log is made and its record manager state
// dropped, then the objects are planted and checkpointed, and then the bytes are read for the
// later comparison. A second test shows that the tables of ANALYZE are accepted.
struct Folder {
  qlogtest::EnvVar backend{"QLOG_SERVER", std::nullopt};
  std::string dir, log;
  Folder() {
    rmtest::make_folder("log_schema_test", dir);
    log = dir + "/QLOG.DAT";
  }
  // The record manager lets go of its files before they are removed, and the process leaves the
  // folder because import changed into it. The environment variable is put back last, as members
  // are destroyed after this body.
  ~Folder() {
    recmgr::reset_state();
    if (chdir("/tmp") != 0) ADD_FAILURE();
    rmtest::remove_folder(dir);
  }
};

// An ASSERT here ends this helper and not the test, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void make_log(const std::string& path, int n) {
  ASSERT_EQ(rmtest::create(path, rmtest::log_spec()), 0);
  rmtest::File f;
  ASSERT_EQ(f.open(path), 0);
  for (int i = 1; i <= n; i++) {
    auto r = rmtest::contact(i, "W1AW", "261220", 1200 + i);
    ASSERT_EQ(f.insert(&r), 0);
  }
  f.close();
  recmgr::reset_state();
}

// Through a plain connection, as someone who plants them would.
void plant(const std::string& path, const char* statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  // Freeing a null err does nothing, so the case without an error needs no test of its own.
  sqlite3_free(err);
  // All of it in the file itself, so that any later write shows there.
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

qlogtest::CliResult run_logcopy(std::vector<std::string> args) {
  return qlogtest::run_cli("logcopy", std::move(args), logcopy::run);
}

// logadif works on QLOG.DAT of the current folder.
qlogtest::CliResult import(const std::string& dir, const std::string& adif_path) {
  // A failed chdir gives -1, which would pass a test for a nonzero status; the caller's look at
  // the error text is what tells the two apart.
  if (chdir(dir.c_str()) != 0) return {-1, "", "chdir"};
  auto r = qlogtest::run_cli("logadif", {"import", adif_path},
                             [](int argc, char** argv, std::FILE* out, std::FILE* err) {
                               // run_cli calls a function of four parameters while logadif::run
                               // also takes an input stream, so the lambda supplies stdin.
                               return logadif::run(argc, argv, stdin, out, err);
                             });
  recmgr::reset_state();
  return r;
}

}  // namespace

TEST(LogSchema, PlantedObjectsAreRefusedAtOpenNeverRunAndListedByTheCheck) {
  struct Case {
    const char* what;
    const char* sql;
    // Each text must appear somewhere in the check's output. One planting can need several: the
    // renamed table, the view in its place and the view's trigger make three.
    std::vector<const char*> listed;
  } cases[] = {
      {"a trigger that deletes every other contact",
       "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records WHERE id <> new.id; END",
       {"schema: trigger wipe on records"}},
      {"a view in the records table's place, with a slow query and an INSTEAD OF trigger",
       "ALTER TABLE records RENAME TO kept;"
       "CREATE VIEW records AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
       " WHERE i < 100000000) SELECT kept.* FROM kept, n WHERE n.i = 100000000;"
       "CREATE TRIGGER put INSTEAD OF INSERT ON records BEGIN SELECT 1; END",
       {"schema: table kept", "schema: view records", "schema: trigger put on records"}},
      {"a view of its own", "CREATE VIEW peek AS SELECT * FROM records", {"schema: view peek"}},
      {"another table", "CREATE TABLE notes (t TEXT)", {"schema: table notes"}},
      {"an index on an expression", "CREATE INDEX slow ON records (length(rec))",
       {"schema: index slow on records"}},
      {"a key's index made otherwise",
       "DROP INDEX records_k1; CREATE UNIQUE INDEX records_k1 ON records (k1, s1, id)",
       {"schema: index records_k1 is not the index of key 1"}},
      {"a column added to the records table", "ALTER TABLE records ADD COLUMN x INTEGER DEFAULT 1",
       {"schema: table records is not as a log's is made"}},
      {"the counters table made otherwise",
       "DROP TABLE counters; CREATE TABLE counters (name TEXT PRIMARY KEY, value INTEGER, taken INTEGER, x BLOB)",
       {"schema: table counters is not as a log's is made"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder d;
    ASSERT_NO_FATAL_FAILURE(make_log(d.log, 5));
    ASSERT_NO_FATAL_FAILURE(plant(d.log, c.sql));
    // Read after the planting, so a difference at the end can come from the programs alone. The
    // checkpoint has emptied the write-ahead log into this file.
    const std::string before = qlogtest::read_text(d.log);

    rmtest::File f;
    EXPECT_EQ(f.open(d.log), recmgr::S_FOREIGN_SCHEMA);
    recmgr::reset_state();

    const std::string adif = d.dir + "/one.adi";
    std::FILE* a = std::fopen(adif.c_str(), "w");
    // A valid new contact, so that an import that got as far as inserting would fire the planted
    // trigger: with the first case, the 5 contacts would shrink to the new one.
    std::fputs("<CALL:5>K1ABC <QSO_DATE:8>20261221 <TIME_ON:4>1300 <BAND:3>20m <MODE:2>CW <EOR>\n", a);
    std::fclose(a);
    auto in = import(d.dir, adif);
    EXPECT_NE(in.rc, 0);
    EXPECT_NE(in.err.find("holds triggers, views or tables that are not a log's"), std::string::npos) << in.err;

    auto check = run_logcopy({"--check", d.log});
    EXPECT_EQ(check.rc, 1) << check.out << check.err;
    for (const char* s : c.listed) EXPECT_NE(check.out.find(s), std::string::npos) << s << "\n" << check.out;

    auto backup = run_logcopy({"--backup", d.log, d.dir + "/copy.DAT"});
    EXPECT_EQ(backup.rc, 1);
    EXPECT_NE(backup.err.find("not a log's"), std::string::npos) << backup.err;

    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // databases.
    EXPECT_TRUE(qlogtest::read_text(d.log) == before) << "the log was written";
  }
}

// What ANALYZE leaves is statistics only; the log stays a log.
TEST(LogSchema, StatisticsAreNoForeignObjectAndNoConnectionTrustsTheSchema) {
  Folder d;
  ASSERT_NO_FATAL_FAILURE(make_log(d.log, 3));
  // ANALYZE adds SQLite's own table sqlite_stat1, which the schema check has to tell from a
  // planted table.
  ASSERT_NO_FATAL_FAILURE(plant(d.log, "ANALYZE"));
  rmtest::File f;
  EXPECT_EQ(f.open(d.log), 0);
  f.close();
  auto check = run_logcopy({"--check", d.log});
  EXPECT_EQ(check.rc, 0) << check.out;

  sqlite3* db = nullptr;
  // trusted_schema belongs to a connection and not to the file, so it is asked on one made by
  // open_log_connection; a plain sqlite3_open would show SQLite's default instead.
  ASSERT_EQ(recmgr::open_log_connection(d.log, SQLITE_OPEN_READONLY, &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA trusted_schema", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 0);
  // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while one is still open.
  sqlite3_finalize(s);
  sqlite3_close(db);
}
