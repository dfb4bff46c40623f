// SPDX-License-Identifier: MIT
// logedit's backup on leaving (QLOG_BACKUP_DIR): one after a session that
// changed the log, none after one that did not, only the newest few kept,
// and a backup that cannot be written said on the screen without keeping
// the operator in the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "qso/backup.h"
#include "programs/logedit/logedit.h"
#include "recmgr/sqlite_maintenance.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;
namespace fs = std::filesystem;

// ADD of one contact, then leaving the walk and the program.
void add_one_and_leave(platform::ScriptedTerminal& t) {
  t.key(ks::chr('a'));
  t.type("12/20/26").key(ks::Enter);
  t.type("905").key(ks::Enter);
  t.type("W1AW").key(ks::Enter);
  t.type("14.025").key(ks::Enter);
  t.type("599").key(ks::Enter);
  t.type("579").key(ks::Enter);
  t.type("CW").key(ks::Enter);
  t.type("910").key(ks::Enter);
  t.type("100").key(ks::Enter);
  t.type("y").key(ks::Enter);
  t.type("n").key(ks::Enter);
  t.type("Tnx").key(ks::Enter);
  t.type("73").key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename());
  return out;
}

// Sunday 20 December 2026, 09:00 local time.
void fix_clock(qlogtest::Scenario& sc) { qlogtest::fix_clock(sc, 126, 11, 20, 9); }

TEST(LogeditBackup, OneAfterAnAddNoneAfterASessionThatChangedNothing) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  std::string dir = sc.path("backups/logedit");  // made when missing, parents too
  qlogtest::EnvVar set("QLOG_BACKUP_DIR", dir);
  add_one_and_leave(sc.term);
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"QLOG-20261220-090000.DAT"});
  recmgr::CheckResult c;
  ASSERT_EQ(recmgr::check_sqlite_log(dir + "/QLOG-20261220-090000.DAT", c, nullptr), recmgr::Res::Ok);
  EXPECT_EQ(c.records, 1);
  EXPECT_EQ(c.fault_count, 0);

  // Only looking: no backup.
  qlogtest::Scenario again;
  qlogtest::EnvVar set2("QLOG_BACKUP_DIR", again.path("none"));
  again.term.key(ks::Esc);
  EXPECT_EQ(again.run([] { logedit::run(); }).path, "/opt/qlog/self/logmenu");
  EXPECT_FALSE(fs::exists(again.path("none")));
}

TEST(LogeditBackup, KeepsTheNewestOfItsOwnAndNothingElseIsTouched) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  std::string dir = sc.path("bk");
  fs::create_directory(dir);
  const char* old[] = {"QLOG-20251231-235959.DAT", "QLOG-20260101-000000.DAT", "QLOG-20261220-085959.DAT"};
  const char* others[] = {"notes.txt", "QLOG-2025.DAT", "QLOG.DAT"};
  for (const char* n : old) fs::copy_file(QLOG_SOURCE_DIR "/README.md", dir + "/" + n);
  for (const char* n : others) fs::copy_file(QLOG_SOURCE_DIR "/README.md", dir + "/" + n);
  std::FILE* lck = std::fopen((dir + "/" + old[0] + ".lck").c_str(), "w");  // left by a program that opened it
  std::fclose(lck);
  qlogtest::EnvVar set("QLOG_BACKUP_DIR", dir);
  qlogtest::EnvVar keep("QLOG_BACKUP_KEEP", "2");
  add_one_and_leave(sc.term);
  EXPECT_EQ(sc.run([] { logedit::run(); }).path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"QLOG-20261220-085959.DAT", "QLOG-20261220-090000.DAT",
                                                  "notes.txt", "QLOG-2025.DAT", "QLOG.DAT"}));
  // The keep setting read as the operator would expect.
  struct {
    const char* value;
    int keep;
  } cases[] = {{"", 10}, {"1", 1}, {"25", 25}, {"0", 10}, {"-3", 10}, {"ten", 10}, {"5x", 10}};
  for (auto& c : cases) {
    qlogtest::EnvVar v("QLOG_BACKUP_KEEP", std::string(c.value));
    EXPECT_EQ(qso::backup_keep(), c.keep) << c.value;
  }
}

// Names dated after now (planted, or left by a clock that ran ahead) must
// not push out the backup just written nor today's.
TEST(LogeditBackup, BackupsDatedInTheFutureNeitherCountNorPushOutTheOneJustWritten) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  std::string dir = sc.path("bk");
  fs::create_directory(dir);
  const char* there[] = {"QLOG-20261219-120000.DAT", "QLOG-20261220-085959.DAT", "QLOG-20270101-000000.DAT",
                         "QLOG-29991231-235959.DAT"};
  for (const char* n : there) fs::copy_file(QLOG_SOURCE_DIR "/README.md", dir + "/" + n);
  qlogtest::EnvVar set("QLOG_BACKUP_DIR", dir);
  qlogtest::EnvVar keep("QLOG_BACKUP_KEEP", "2");
  add_one_and_leave(sc.term);
  EXPECT_EQ(sc.run([] { logedit::run(); }).path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"QLOG-20261220-085959.DAT", "QLOG-20261220-090000.DAT",
                                                  "QLOG-20270101-000000.DAT", "QLOG-29991231-235959.DAT"}));
  // Keeping one keeps the one just written, whatever else is there.
  EXPECT_EQ(qso::prune_backups(dir, 1, "QLOG-20261220-090000.DAT"), 1);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"QLOG-20261220-090000.DAT", "QLOG-20270101-000000.DAT",
                                                  "QLOG-29991231-235959.DAT"}));
}

TEST(LogeditBackup, AFailedBackupIsSaidAndTheProgramStillEnds) {
  struct Case {
    const char* what;
    const char* dir;  // in the scenario's folder
    const char* said;
  } cases[] = {
      {"a file where the folder should be", "afile/sub", "Backup Not Written - No Folder "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qlogtest::Scenario sc;
    fix_clock(sc);
    qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
    std::FILE* f = std::fopen(sc.path("afile").c_str(), "w");
    std::fclose(f);
    fs::create_directory(sc.path("bk"));
    std::string taken = sc.path("bk/QLOG-20261220-090000.DAT");
    f = std::fopen(taken.c_str(), "w");
    std::fputs("the operator's own file\n", f);
    std::fclose(f);
    qlogtest::EnvVar set("QLOG_BACKUP_DIR", sc.path(c.dir));
    add_one_and_leave(sc.term);
    std::string shown;
    sc.term.then([&] { shown = sc.term.text(23); });
    sc.term.key(ks::Enter);
    auto end = sc.run([] { logedit::run(); });
    EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
    EXPECT_NE(shown.find("CR to Continue"), std::string::npos) << shown;
    EXPECT_TRUE(end.exec);
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
    EXPECT_EQ(sc.term.keys_left(), 0u);
    EXPECT_EQ(qlogtest::read_text(taken), "the operator's own file\n");
    EXPECT_EQ(names_in(sc.path("bk")).size(), 1u);
  }
}

// A file of the backup's name there already (another station ending in the
// same second): the backup takes the next name of that second, and the
// other file is left as it is.
TEST(LogeditBackup, ATakenNameGivesTheNextOfThatSecond) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  fs::create_directory(sc.path("bk"));
  std::string taken = sc.path("bk/QLOG-20261220-090000.DAT");
  std::FILE* f = std::fopen(taken.c_str(), "w");
  std::fputs("the operator's own file\n", f);
  std::fclose(f);
  qlogtest::EnvVar set("QLOG_BACKUP_DIR", sc.path("bk"));
  add_one_and_leave(sc.term);
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(qlogtest::read_text(taken), "the operator's own file\n");
  EXPECT_TRUE(fs::exists(sc.path("bk/QLOG-20261220-090000-2.DAT")));
}

}  // namespace
