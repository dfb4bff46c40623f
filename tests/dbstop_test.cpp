// SPDX-License-Identifier: MIT
// dbstop: one stop call, its status as the exit status, nothing written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs the program in a child process and collects what it writes through a pipe. A null arg ends
// the argument list early, so the program starts with none.
Outcome run_dbstop(const char* arg) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  std::string prog = std::string(QLOG_BIN_DIR) + "/dbstop";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    unsetenv("QLOG_SERVER");
    execl(prog.c_str(), "dbstop", arg, static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the child from running the test program's exit
    // handlers.
    _exit(127);
  }
  // While the parent holds this end open, the read loop would never see end of file.
  close(out[1]);
  Outcome r;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, size_t(n));
  close(out[0]);
  int st = 0;
  // Waiting comes after reading, so a full pipe cannot block the child forever.
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Dbstop, NoServerExits20Silently) {
  for (const char* arg : {static_cast<const char*>(nullptr), "ignored"}) {
    Outcome r = run_dbstop(arg);
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.output, "");
  }
}

TEST(Dbstop, HelpAndVersionAnswerWithoutAStop) {
  struct Case {
    const char* arg;
    const char* says;
  };
  for (Case c : {Case{"--help", "Usage: dbstop\n"}, Case{"-h", "Usage: dbstop\n"},
                 Case{"--version", "dbstop " QLOG_VERSION "\n"}}) {
    Outcome r = run_dbstop(c.arg);
    EXPECT_EQ(r.status, 0) << c.arg;
    // rfind from position 0 is a prefix test; more text may follow.
    EXPECT_EQ(r.output.rfind(c.says, 0), 0u) << c.arg << ": " << r.output;
  }
}

}  // namespace
