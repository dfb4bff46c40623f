// SPDX-License-Identifier: MIT
// The shared log's backup as the README gives it: pg_dump of the log's
// tables, pg_restore over a log changed since, and the log is as it was,
// with its contact numbers still unique and new contacts going on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/recmgr_fixture.h"
#include "tests/support/backends.h"

namespace {

using rmtest::File;

// Runs a program with its arguments (no shell: the connection string is one argument).
int run(std::vector<std::string> args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

std::vector<int> numbers(const std::string& log) {
  File f;
  std::vector<int> out;
  EXPECT_EQ(f.open(log), 0);
  qso::ContactRecord r{};
  for (int st = f.get(data::B_GET_FIRST, &r, 0); st == 0; st = f.get(data::B_GET_NEXT, &r, 0))
    out.push_back(int32_t{r.contactno});
  f.close();
  return out;
}

class SharedBackupTest : public qlogtest::ServerTest {};

TEST_F(SharedBackupTest, PgDumpAndPgRestoreBringTheLogBack) {
  if (run({"pg_dump", "--version"}) != 0 || run({"pg_restore", "--version"}) != 0)
    GTEST_SKIP() << "pg_dump or pg_restore is not installed";
  // The test's own schema stands for the database a station's log lives in.
  size_t at = server.find("search_path=");
  ASSERT_NE(at, std::string::npos);
  std::string schema = server.substr(at + 12, server.find('\'', at) - at - 12);
  std::string dir;
  ASSERT_NO_FATAL_FAILURE(rmtest::make_folder("shared_backup_test", dir));
  std::string dump = dir + "/qlog.dump";

  ASSERT_EQ(rmtest::create("QLOG.DAT", rmtest::log_spec()), 0);
  std::vector<int> all;
  {
    File f;
    ASSERT_EQ(f.open("QLOG.DAT"), 0);
    for (int i = 1; i <= 20; i++) {
      auto r = rmtest::contact(i, "K1ABC");
      ASSERT_EQ(f.insert(&r), 0);
      all.push_back(i);
    }
    f.close();
  }
  ASSERT_EQ(run({"pg_dump", "--format=custom", "--schema=" + schema, "--file=" + dump, server}), 0);
  {
    // Changed after the backup: contacts deleted, one added.
    File f;
    ASSERT_EQ(f.open("QLOG.DAT"), 0);
    qso::ContactRecord r{};
    for (int i = 0; i < 5; i++) {
      ASSERT_EQ(f.get(data::B_GET_FIRST + data::B_WAIT, &r, 0), 0);
      ASSERT_EQ(f.remove(0), 0);
    }
    auto extra = rmtest::contact(99, "W1AW");
    ASSERT_EQ(f.insert(&extra), 0);
    f.close();
  }
  ASSERT_NE(numbers("QLOG.DAT"), all);
  recmgr::reset_state();
  ASSERT_EQ(run({"pg_restore", "--clean", "--if-exists", "--no-owner", "--single-transaction",
                 "--dbname=" + server, dump}),
            0);
  EXPECT_EQ(numbers("QLOG.DAT"), all);
  File f;
  ASSERT_EQ(f.open("QLOG.DAT"), 0);
  auto next = rmtest::contact(21, "DL1XYZ");
  EXPECT_EQ(f.insert(&next), 0);   // the row counter came back too
  auto dup = rmtest::contact(3, "DL1XYZ");
  EXPECT_EQ(f.insert(&dup), 5);    // and the unique contact numbers
  f.close();
  rmtest::remove_folder(dir);
}

}  // namespace
