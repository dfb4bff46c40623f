// SPDX-License-Identifier: MIT
// Backups of a local log taken while another station writes, and the check
// that tells a sound log from a damaged one; logcopy's --backup and --check.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qso/backup.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/sqlite_maintenance.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"

namespace {

using rmtest::File;

// Drives logcopy and the backup functions on small logs built in a throwaway folder, and compares
// exit codes, messages and the files left behind. Tests get their log from make_log inside a
// Folder of their own and then call logcopy in this process; the last test starts the built
// program through the shell instead. Damage is done to the closed log with SQLite directly, past
// the record manager, so that --check has something to find. The concurrent test forks a second
// writer and shares one counter with it, which tells how many contacts the copy must hold.
struct Folder {
  qlogtest::EnvVar backend{"QLOG_SERVER", std::nullopt};  // the local log
  std::string dir, log;
  Folder() {
    rmtest::make_folder("backup_test", dir);
    log = dir + "/QLOG.DAT";
  }
  // The record manager's state is reset while the folder still exists, and only then are the files
  // removed; the next test starts with neither.
  ~Folder() {
    recmgr::reset_state();
    rmtest::remove_folder(dir);
  }
};

// A log of n contacts (numbers 1..n), closed again.
void make_log(const std::string& path, int n) {
  // A failing ASSERT returns from this helper only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to end the test too.
  ASSERT_EQ(rmtest::create(path, rmtest::log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  for (int i = 1; i <= n; i++) {
    // Odd numbers get K1ABC and even ones W1AW, so contact 6 is W1AW at 1206; the damage cases
    // below count on that pattern.
    auto r = rmtest::contact(i, i % 2 ? "K1ABC" : "W1AW", "261220", 1200 + i);
    ASSERT_EQ(f.insert(&r), 0);
  }
  f.close();
}

using Outcome = qlogtest::CliResult;

Outcome logcopy(std::vector<std::string> args) {
  return qlogtest::run_cli("logcopy", std::move(args), logcopy::run);
}

// Looks the contact up by number on key 0 and compares the number in the record as well, so an
// entry leading to another record counts as missing. The get asks for B_WAIT, and the unlock
// follows whatever the status was.
bool has_contact(File& f, int no) {
  qso::ContactRecord r{};
  int32_t key = no;
  f.set_key(&key, sizeof key);
  int st = f.get(data::B_GET_EQUAL + data::B_WAIT, &r, 0);
  f.unlock();
  return st == 0 && r.contactno == no;
}

TEST(Backup, TakenWhileAnotherStationAddsHoldsEveryAcknowledgedContact) {
  Folder d;
  ASSERT_NO_FATAL_FAILURE(make_log(d.log, 0));
  constexpr int kContacts = 1000;
  // The station's count of contacts the record manager has acknowledged.
  auto* acked = static_cast<std::atomic<int>*>(
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(acked, MAP_FAILED);
  // The counter is built inside the shared mapping, so the child's stores reach the parent. An
  // ordinary variable would be copied by fork and stay at 0 here.
  new (acked) std::atomic<int>(0);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The station must not outlive a test that dies. The kill signal covers a parent that ends
    // later; the getppid comparison covers one that ended before prctl took effect. The child
    // leaves by _exit throughout, so it never runs the parent's destructors, which would remove
    // the folder.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    File f;
    if (f.open(d.log) != 0) _exit(2);
    for (int i = 1; i <= kContacts; i++) {
      auto r = rmtest::contact(i, "DL1XYZ", "261220", 1000 + i % 1400);
      if (f.insert(&r) != 0) _exit(3);
      // Stored only after the insert returned 0, so the count never runs ahead of what was
      // acknowledged.
      acked->store(i);
    }
    f.close();
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  // Once the station is well under way.
  for (int i = 0; i < 20000 && acked->load() < 200; i++) usleep(500);
  // Read before the backup starts: contacts 1 to before were acknowledged by now, so the copy must
  // hold each of them. The wait above gives up after 20000 sleeps of 500 microseconds, some 10
  // seconds, and the check for 200 below then fails.
  int before = acked->load();
  std::string copy = d.dir + "/copy.DAT";
  Outcome r = logcopy({"--backup", d.log, copy});
  // Read at once after the backup and before waiting for the child. A value under 1000 proves that
  // the station was still adding when the backup ended.
  int during = acked->load();
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("written to " + copy), std::string::npos) << r.out;
  EXPECT_GE(before, 200);
  EXPECT_LT(during, kContacts) << "the station ended before the backup did: no overlap shown";

  File f;
  ASSERT_EQ(f.open(copy), 0);
  for (int i = 1; i <= before; i++) ASSERT_TRUE(has_contact(f, i)) << "contact " << i << " of " << before;
  f.close();
  recmgr::CheckResult c;
  ASSERT_EQ(recmgr::check_sqlite_log(copy, c, nullptr), recmgr::Res::Ok);
  EXPECT_EQ(c.fault_count, 0) << (c.faults.empty() ? "" : c.faults[0]);
  // Contacts added after before was read may or may not be in the copy, so the count is held to a
  // range, not to one number.
  EXPECT_GE(c.records, before);
  EXPECT_LE(c.records, kContacts);
  // The log itself went on to hold every contact, and is sound too.
  Outcome whole = logcopy({"--check", d.log});
  EXPECT_EQ(whole.rc, 0) << whole.out;
  EXPECT_NE(whole.out.find("1000 records"), std::string::npos) << whole.out;
  munmap(acked, sizeof(std::atomic<int>));
}

TEST(Backup, NeverReplacesAFileAndNamesItForTheTime) {
  Folder d;
  ASSERT_NO_FATAL_FAILURE(make_log(d.log, 3));
  // Owner-only permissions are set explicitly, so the comparison with the copy does not depend on
  // the umask.
  std::filesystem::permissions(d.log, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string copy = d.dir + "/copy.DAT";
  ASSERT_EQ(logcopy({"--backup", d.log, copy}).rc, 0);
  // As private as the log.
  EXPECT_EQ(std::filesystem::status(copy).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Outcome again = logcopy({"--backup", d.log, copy});
  EXPECT_EQ(again.rc, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  // Into a folder, and beside the log: the default name.
  std::string sub = d.dir + "/sub";
  std::filesystem::create_directory(sub);
  ASSERT_EQ(logcopy({"--backup", d.log, sub}).rc, 0);
  ASSERT_EQ(logcopy({"--backup", d.log}).rc, 0);
  // A matching name adds 1 to its count. QLOG.DAT, copy.DAT and the folder sub do not match, so
  // beside counts only the backup that was given no target.
  int in_sub = 0, beside = 0;
  for (auto& e : std::filesystem::directory_iterator(sub)) in_sub += qso::is_backup_name(e.path().filename());
  for (auto& e : std::filesystem::directory_iterator(d.dir)) beside += qso::is_backup_name(e.path().filename());
  EXPECT_EQ(in_sub, 1);
  EXPECT_EQ(beside, 1);
  // Nothing of the copy's making is left beside it.
  EXPECT_FALSE(std::filesystem::exists(copy + ".lck"));

  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
  t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 20, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  EXPECT_EQ(qso::backup_name(t), "QLOG-20261220-090507.DAT");
  EXPECT_EQ(qso::backup_name(t, 2), "QLOG-20261220-090507-2.DAT");
  // The suffix for a repeated second runs from 2 to 999 without leading zeros: -2 and -999 are
  // accepted, while -1, -02 and -1000 in the next list are not.
  for (const char* ours : {"QLOG-20261220-090507-2.DAT", "QLOG-20261220-090507-999.DAT"})
    EXPECT_TRUE(qso::is_backup_name(ours)) << ours;
  for (const char* other : {"QLOG.DAT", "QLOG-20261220-0905.DAT", "QLOG-2026122x-090507.DAT",
                            "qlog-20261220-090507.DAT", "QLOG-20261220-090507.DAT.lck", "QLOG-20261220-090507-.DAT",
                            "QLOG-20261220-090507-1.DAT", "QLOG-20261220-090507-02.DAT",
                            "QLOG-20261220-090507-1000.DAT", "QLOG-20261220-090507-2x.DAT"})
    EXPECT_FALSE(qso::is_backup_name(other)) << other;
  // Two stations ending in the same second both keep their backup.
  std::string first, second;
  const recmgr::Place local{"", d.log};
  recmgr::Status st = qso::write_timed_backup(local, sub, t, nullptr, first);
  ASSERT_TRUE(st.ok()) << st.describe();
  // The same t gives the same name, which is taken by now, so the second backup moves on to the
  // suffix -2 and leaves the first alone.
  st = qso::write_timed_backup(local, sub, t, nullptr, second);
  ASSERT_TRUE(st.ok()) << st.describe();
  EXPECT_EQ(first, sub + "/QLOG-20261220-090507.DAT");
  EXPECT_EQ(second, sub + "/QLOG-20261220-090507-2.DAT");
  EXPECT_EQ(logcopy({"--check", second}).rc, 0);
}

// Damage a test does by hand to a closed log, with SQLite itself.
void sql(const std::string& path, const std::string& text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg);
  EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << "\n" << text;
  // sqlite3_exec allocates the message, so it has to go back through sqlite3_free, which accepts
  // the null left by a successful run.
  sqlite3_free(msg);
  sqlite3_close(db);
}

// Deletes one row of an index, leaving the record: an "imposter" table over
// the index's b-tree (SQLite's own tool for this), then gone again.
void delete_index_row(const std::string& path, const std::string& index, const std::string& cols,
                      const std::string& where) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT rootpage FROM sqlite_schema WHERE name = '" + index + "'").c_str(),
                               -1, &s, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // The index's root page is where its b-tree starts; the table created below is attached to that
  // page.
  int root = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  sqlite3_test_control(SQLITE_TESTCTRL_IMPOSTER, db, "main", 1, root);
  // A WITHOUT ROWID table is stored as a b-tree ordered by its primary key, the same layout as an
  // index. For the rows to decode, cols must name the index's columns in order with the row id
  // last, as in "k2, s2, r".
  EXPECT_EQ(sqlite3_exec(db, ("CREATE TABLE imp (" + cols + ", PRIMARY KEY (" + cols + ")) WITHOUT ROWID").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  // Imposter mode ends here, and the final 0 leaves the loaded schema alone, so the DELETE can
  // still reach imp.
  sqlite3_test_control(SQLITE_TESTCTRL_IMPOSTER, db, "main", 0, 0);
  EXPECT_EQ(sqlite3_exec(db, ("DELETE FROM imp WHERE " + where).c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE name = 'imp';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

TEST(Check, SoundAndDamagedLogsAreToldApartWithTheReason) {
  // All strings in said must appear. Deleting the index row r = 4 leaves 9 entries for 10 records,
  // and the output must name the record, the count and the storage fault. In the key column case,
  // record 6 still holds W1AW while its column says N0CALL.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::vector<const char*> said;  // in the output when damaged
  } cases[] = {
      {"sound", [](const std::string&) {}, {"is sound: 10 records, 7 keys"}},
      {"an index row deleted",
       [](const std::string& p) { delete_index_row(p, "records_k2", "k2, s2, r", "r = 4"); },
       {"is damaged", "record 4, key 2: no entry in the key's index",
        "key 2: its index has 9 entries for 10 records", "storage: row 4 missing from index records_k2"}},
      {"a key column unlike its record",
       [](const std::string& p) { sql(p, "UPDATE records SET k2 = CAST('N0CALL' || zeroblob(3) AS BLOB) WHERE id = 6"); },
       {"record 6, key 2: the key column holds \"N0CALL\\x00\\x00\\x00\", the record \"W1AW\\x00"}},
      {"two contacts with one number",
       [](const std::string& p) {
         // A plain index takes the place of records_k0, so SQLite accepts a second row with k0 =
         // 3. The record is copied along with the key, so row 5 agrees with itself on key 0 and
         // the duplicate is what shows there.
         sql(p, "DROP INDEX records_k0; CREATE INDEX records_k0 ON records (k0);"
                "UPDATE records SET k0 = 3, rec = (SELECT rec FROM records WHERE id = 3) WHERE id = 5");
       },
       {"key 0 (unique): 2 records hold the value 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps one case's damage out of the next.
    Folder d;
    ASSERT_NO_FATAL_FAILURE(make_log(d.log, 10));
    c.damage(d.log);
    Outcome r = logcopy({"--check", d.log});
    EXPECT_EQ(r.rc, std::string(c.what) == "sound" ? 0 : 1) << r.out << r.err;
    for (const char* s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
}

// The built program: its options and exit statuses.
TEST(LogcopyProgram, BackupAndCheckOptionsAndExitStatuses) {
  Folder d;
  ASSERT_NO_FATAL_FAILURE(make_log(d.log, 5));
  std::string prog = std::string(QLOG_BIN_DIR) + "/logcopy";
  std::string out = d.dir + "/out.txt";
  std::string not_log = d.dir + "/notes.txt";
  std::FILE* f = std::fopen(not_log.c_str(), "w");
  std::fputs("not a log\n", f);
  std::fclose(f);
  // The rows run in order in one folder and build on each other: the fourth writes copy.DAT, the
  // fifth checks it, and the sixth must refuse to write it again.
  struct Case {
    std::string args;
    int status;
    const char* said;
  } cases[] = {
      {"--help", 0, "--backup [FILE [COPY]]"},
      {"--check", 0, "is sound: 5 records"},
      {"--backup", 0, "backup of QLOG.DAT written to QLOG-"},
      {"--backup QLOG.DAT copy.DAT", 0, "written to copy.DAT (5 records)"},
      {"--check copy.DAT", 0, "is sound: 5 records"},
      {"--backup QLOG.DAT copy.DAT", 1, "exists already"},
      {"--check missing.DAT", 1, "no such log"},
      {"--check notes.txt", 1, "not a log file"},
      {"--backup missing.DAT", 1, "no such log"},
      {"--check a b", 2, "Usage"},
      {"--backup a b c", 2, "Usage"},
      {"--restore", 2, "Usage"},
  };
  for (const auto& c : cases) {
    // The command changes into the folder because options without a file name work on QLOG.DAT
    // there. Both output streams go to one file, so said matches a message on either.
    std::string cmd = "cd '" + d.dir + "' && env -u QLOG_SERVER " + prog + " " + c.args + " >'" + out + "' 2>&1";
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st)) << c.args;
    EXPECT_EQ(WEXITSTATUS(st), c.status) << c.args;
    std::string text = qlogtest::read_text(out);
    EXPECT_NE(text.find(c.said), std::string::npos) << c.args << ":\n" << text;
  }
  // With a server set, --check still checks the file, and says so.
  std::string cmd = "cd '" + d.dir + "' && QLOG_SERVER='host=/nonexistent' " + prog + " --check >'" + out + "' 2>&1";
  int st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_NE(qlogtest::read_text(out).find("works on the local file QLOG.DAT"), std::string::npos)
      << qlogtest::read_text(out);
}

}  // namespace
