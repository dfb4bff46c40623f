// SPDX-License-Identifier: MIT
// A log folder used by other Unix users: read only by those who may not
// write it (reports, export, check and backup work; a write says which file
// and why), and shared by a group whose members all write it, each one's
// WAL files usable by the others. The other users are made by dropping to
// their ids in a child process, which needs root; without it the read-only
// case uses a folder of mode 0555 and the group case is skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "programs/listrep/listrep.h"
#include "programs/logadif/logadif.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/recmgr.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;

constexpr gid_t kClub = 47100;  // the group that shares the folder
struct User {
  uid_t uid;
  gid_t gid;
  bool in_club;
};
constexpr User kOwner{47101, 47101, true}, kMember{47102, 47102, true}, kStranger{47103, 47103, false};

bool root() { return geteuid() == 0; }

// Runs fn in a child process as user (as ourselves without root) with the
// umask given; returns what fn found wrong ("" for nothing), or how the
// child ended.
std::string as_user(const User& u, mode_t mask, const std::function<std::string()>& fn) {
  int out[2];
  if (pipe(out) != 0) return "pipe";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string problem;
    if (root()) {
      std::vector<gid_t> groups{u.gid};
      if (u.in_club) groups.push_back(kClub);
      if (setgroups(groups.size(), groups.data()) != 0 || setresgid(u.gid, u.gid, u.gid) != 0 ||
          setresuid(u.uid, u.uid, u.uid) != 0)
        problem = "cannot become the user";
    }
    umask(mask);
    if (problem.empty()) problem = fn();
    if (write(out[1], problem.data(), problem.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += " (the child ended with " + std::to_string(status) + ")";
  return got;
}

qlogtest::CliResult run_program(const char* name, std::vector<std::string> args, const std::string& in = "") {
  std::string input = in;
  std::FILE* f = fmemopen(input.data(), input.size() + 1, "r");
  auto r = qlogtest::run_cli(name, std::move(args), [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
    return std::string(name) == "logadif" ? logadif::run(argc, argv, f, out, err) : logcopy::run(argc, argv, out, err);
  });
  std::fclose(f);
  recmgr::reset_state();
  return r;
}

std::string expect_in(const std::string& text, const std::string& part, const char* what) {
  return text.find(part) == std::string::npos ? std::string(what) + ": no \"" + part + "\" in: " + text + "\n" : "";
}

const char kOneMore[] = "<CALL:5>K1ABC <QSO_DATE:8>20261221 <TIME_ON:4>1300 <BAND:3>20m <MODE:2>CW <EOR>\n";

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

struct SharedFolder : ::testing::Test {
  void SetUp() override {
    rmtest::make_folder("shared_folder_test", dir);
    log = dir + "/QLOG.DAT";
    chmod(dir.c_str(), 0755);
  }
  void TearDown() override {
    chmod(dir.c_str(), 0755);
    recmgr::reset_state();
    rmtest::remove_folder(dir);
  }
  qlogtest::EnvVar local{"QLOG_SERVER", std::nullopt};
  std::string dir, log;
};

}  // namespace

TEST_F(SharedFolder, ALogThatCannotBeWrittenHereIsReadAndAWriteSaysWhy) {
  ASSERT_EQ(rmtest::create(log, rmtest::log_spec()), 0);
  {
    rmtest::File f;
    ASSERT_EQ(f.open(log), 0);
    for (auto r : {rmtest::contact(1, "W1AW", "261220", 1200), rmtest::contact(2, "DL1ABC", "261220", 1300)}) {
      ASSERT_EQ(f.insert(&r), 0);
    }
    f.close();
    recmgr::reset_state();
  }
  if (!root()) {
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  }
  const std::vector<std::string> before = names_in(dir);
  const bool was_root = root();
  const User reader = was_root ? kStranger : User{getuid(), getgid(), false};
  std::string problem = as_user(reader, 022, [&] {
    std::string p;
    if (chdir(dir.c_str()) != 0) return std::string("chdir");
    auto out = run_program("logadif", {"export"});
    p += expect_in(out.out, "<CALL:6>DL1ABC", "export");
    auto check = run_program("logcopy", {"--check", log});
    p += expect_in(check.out, "is sound: 2 records", "check");
    std::string writable = "/tmp/shared_folder_copy_" + std::to_string(getpid()) + ".DAT";
    auto copy = run_program("logcopy", {"--backup", log, writable});
    p += expect_in(copy.out, "(2 records)", "backup");
    unlink(writable.c_str());
    auto add = run_program("logadif", {"import", "-"}, kOneMore);
    p += expect_in(add.err, "the log can only be read here (" + std::string(was_root ? "QLOG.DAT" : ".") + ": Permission denied)",
                   "import");

    // A report to the printer (the log folder takes no report file).
    qlogtest::Scenario sc;
    std::string printed = sc.path("printed.txt");
    sc.os.printer_command = "cat > '" + printed + "'";
    if (chdir(dir.c_str()) != 0) return std::string("chdir");
    sc.term.key(ks::Enter).key(ks::chr('P')).then([] {});
    sc.term.key(ks::Esc);
    sc.run([] { listrep::run(); });
    p += expect_in(qlogtest::read_text(printed), "DL1ABC", "report");
    return p;
  });
  EXPECT_EQ(problem, "");
  EXPECT_EQ(names_in(dir), before) << "nothing was made in the log folder";
}

// A station killed before its checkpoint left changes in the WAL; where no
// WAL index can be made beside it, the file alone is not the log.
TEST_F(SharedFolder, AReadOnlyLogWithChangesLeftInItsWalIsRefusedNotReadWithoutThem) {
  ASSERT_EQ(rmtest::create(log, rmtest::log_spec()), 0);
  pid_t station = fork();
  if (station == 0) {
    rmtest::File f;
    auto r = rmtest::contact(1, "W1AW");
    _exit(f.open(log) == 0 && f.insert(&r) == 0 ? 0 : 1);  // killed: no close, no checkpoint
  }
  int status = 0;
  ASSERT_EQ(waitpid(station, &status, 0), station);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat wal;
  ASSERT_EQ(stat((log + "-wal").c_str(), &wal), 0);
  ASSERT_GT(wal.st_size, 0);
  unlink((log + "-shm").c_str());
  const bool was_root = root();
  if (!was_root) {
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  }
  const User reader = was_root ? kStranger : User{getuid(), getgid(), false};
  EXPECT_EQ(as_user(reader, 022, [&] {
              auto check = run_program("logcopy", {"--check", log});
              return expect_in(check.err, "-wal holds changes not yet in the log", "check");
            }),
            "");
}

// Two members of a group, each with a umask of its own, on one log in a
// folder of the group's (not set-group-ID): the second one's WAL files,
// there while it works, must not lock the first one out.
TEST_F(SharedFolder, TwoMembersOfAGroupWriteOneLogAndAStrangerOnlyReadsIt) {
  if (!root()) GTEST_SKIP() << "needs root to act as other users (setresuid); run the tests as root to see it";
  ASSERT_EQ(chown(dir.c_str(), kOwner.uid, kClub), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0775), 0);
  EXPECT_EQ(as_user(kOwner, 002, [&] {
              if (rmtest::create(log, rmtest::log_spec()) != 0) return std::string("create");
              rmtest::File f;
              auto r = rmtest::contact(1, "W1AW");
              if (f.open(log) != 0 || f.insert(&r) != 0) return std::string("first contact");
              f.close();
              // As the operator would: chgrp club QLOG.DAT*
              bool given = chown(log.c_str(), -1, kClub) == 0 && chown((log + ".lck").c_str(), -1, kClub) == 0;
              return given ? std::string() : std::string("chgrp");
            }),
            "");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u) << "0666 less the umask";

  // The member adds one and keeps the log open, its WAL files there.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t member = fork();
  if (member == 0) {
    std::string p = as_user(kMember, 022, [&] {
      rmtest::File f;
      auto r = rmtest::contact(2, "K1ABC");
      int st1 = f.open(log), st2 = f.insert(&r);
      char c = 'x';
      if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) return std::string("sync");
      f.close();
      return st1 == 0 && st2 == 0 ? std::string() : "member: open " + std::to_string(st1) + ", insert " + std::to_string(st2) + ": " + recmgr::status_text(st2);
    });
    _exit(p.empty() ? 0 : (std::fprintf(stderr, "%s\n", p.c_str()), 1));
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  for (const char* ext : {"-wal", "-shm", ".lck"}) {
    struct stat cs;
    ASSERT_EQ(stat((log + ext).c_str(), &cs), 0) << ext;
    EXPECT_EQ(cs.st_gid, kClub) << ext;
    EXPECT_EQ(cs.st_mode & 0060, 0060u) << ext << ": the group may read and write it";
  }
  EXPECT_EQ(as_user(kOwner, 002, [&] {
              rmtest::File f;
              auto r = rmtest::contact(3, "DL1ABC");
              int st1 = f.open(log), st2 = f.insert(&r);
              f.close();
              return st1 == 0 && st2 == 0 ? std::string() : "owner: open " + std::to_string(st1) + ", insert " + std::to_string(st2) + ": " + recmgr::status_text(st2);
            }),
            "");
  EXPECT_EQ(as_user(kStranger, 022, [&] {
              if (chdir(dir.c_str()) != 0) return std::string("chdir");
              auto add = run_program("logadif", {"import", "-"}, kOneMore);
              return expect_in(add.err, "can only be read here (QLOG.DAT: Permission denied)", "stranger");
            }),
            "");
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(member, &status, 0), member);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto check = run_program("logcopy", {"--check", log});
  EXPECT_NE(check.out.find("is sound: 3 records"), std::string::npos) << check.out;
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}
