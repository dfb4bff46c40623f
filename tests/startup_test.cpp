// SPDX-License-Identifier: MIT
// The screen programs' command line: --help and --version are answered
// without a screen, anything else is refused with the usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// What one run of a program left behind. The status stays -1 unless the program exited by itself,
// so one killed by a signal can't pass for an exit code of 0 or 2.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Reads until end of file, which a pipe gives only once every copy of its write end is closed, and
// then closes fd itself.
std::string drain(int fd) {
  std::string s;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

// Runs the program in dir on a terminal type curses would draw on.
Outcome run(const std::string& prog, const std::string& dir, std::initializer_list<const char*> args) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  std::string path = std::string(QLOG_BIN_DIR) + "/" + prog;
  pid_t pid = fork();
  if (pid == 0) {
    // The pipes take the place of stdout and stderr before execv, which keeps open descriptors, so
    // the program writes into them unknowingly.
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    alarm(20);  // a program that opened its screen instead would wait for keys
    std::vector<const char*> argv{prog.c_str()};
    argv.insert(argv.end(), args);
    argv.push_back(nullptr);
    execv(path.c_str(), const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // The parent's own write ends have to go first: with them open, drain would never see end of
  // file.
  close(out[1]);
  close(err[1]);
  Outcome r;
  r.err = drain(err[0]);
  r.out = drain(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class ScreenProgramArguments : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name over the X's in place.
    char tmpl[] = "/tmp/qlogargs.XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // run makes dir the program's working folder, so a file created under a relative name shows up
  // here.
  bool folder_empty() const { return std::filesystem::is_empty(dir); }
  std::string dir;
};

TEST_P(ScreenProgramArguments, HelpAndVersionWithoutAScreen) {
  const std::string prog = GetParam();
  const std::string usage = "Usage: " + prog + " [--help | --version]\n";
  for (const char* arg : {"--help", "-h"}) {
    Outcome r = run(prog, dir, {arg});
    EXPECT_EQ(r.status, 0) << arg;
    // rfind with position 0 can match only at the start: 0 means the output begins with the usage,
    // npos that it doesn't.
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), usage.size()) << "a line of what the program is";
    EXPECT_EQ(r.out.find("\\n"), std::string::npos) << "its line breaks as they are: " << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "no screen drawn";
    EXPECT_EQ(r.err, "");
  }
  Outcome v = run(prog, dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, prog + " " + QLOG_VERSION + "\n");
  EXPECT_EQ(v.err, "");
  EXPECT_TRUE(folder_empty()) << "no log, help file or scratch file made";
}

TEST_P(ScreenProgramArguments, AnythingElseIsRefusedWithTheUsage) {
  const std::string prog = GetParam();
  struct Case {
    std::initializer_list<const char*> args;
    std::string first_line;
  };
  for (const Case& c : {Case{{"--bogus"}, prog + ": unknown option '--bogus'\n"},
                        Case{{"QLOG.DAT"}, prog + ": unknown option 'QLOG.DAT'\n"},
                        Case{{"--help", "--version"}, prog + ": takes at most one option\n"}}) {
    Outcome r = run(prog, dir, c.args);
    EXPECT_EQ(r.status, 2) << c.first_line;
    EXPECT_EQ(r.out, "");
    // For --bogus to logedit, stderr has to begin "logedit: unknown option '--bogus'", with
    // "Usage: logedit" on the next line; what follows is left open.
    EXPECT_EQ(r.err.rfind(c.first_line + "Usage: " + prog, 0), 0u) << r.err;
  }
  EXPECT_TRUE(folder_empty());
}

// Both tests run once for each name, which is also the file looked up in QLOG_BIN_DIR.
INSTANTIATE_TEST_SUITE_P(Programs, ScreenProgramArguments,
                         ::testing::Values("logmenu", "logedit", "listrep", "fullrep"));

}  // namespace
