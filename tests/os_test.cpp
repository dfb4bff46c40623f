// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/os.h"
#include "tests/support/envvar.h"
#include "tests/support/helpers.h"

namespace {

using qlogtest::read_text;

TEST(SpawnWait, EditorSettingWithOptionsGetsTheFileAsOneArgument) {
  char dir[] = "/tmp/qlogos.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A file name a shell would expand must reach the program untouched.
  std::string file = std::string(dir) + "/odd $(touch pwned) name.txt";
  int status = platform::real_os().spawn_wait("sh -c 'printf edited >\"$0\"'", file.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_text(file), "edited");
  EXPECT_NE(access((std::string(dir) + "/pwned").c_str(), F_OK), 0);
  EXPECT_NE(access("pwned", F_OK), 0);
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  ASSERT_EQ(system(cleanup.c_str()), 0);
}

TEST(SpawnWait, MissingProgramIsMinusOneWithErrno) {
  errno = 0;
  EXPECT_EQ(platform::real_os().spawn_wait("no-such-editor-here", "x"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::real_os().spawn_wait("true", "x"), 0);
}

// The current folder is the log folder: a program there is never the
// editor or the spooler, whether PATH names it by an empty entry or by ".";
// a folder PATH names in full is searched as before.
TEST(SpawnWait, TheCurrentFolderIsNeverSearched) {
  char dir[] = "/tmp/qlogos.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  std::FILE* f = std::fopen("qlog-local-tool", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#!/bin/sh\ntouch ran\ncat >/dev/null\n", f);
  std::fclose(f);
  ASSERT_EQ(chmod("qlog-local-tool", 0755), 0);
  qlogtest::EnvVar printer{"QLOG_PRINTER", "qlog-local-tool"};
  struct Case {
    std::string path;
    bool found;
  };
  const Case cases[] = {
      {":/usr/bin:/bin", false}, {"/usr/bin::/bin", false}, {"/usr/bin:/bin:", false},
      {".:/usr/bin:/bin", false}, {"/usr/bin:.", false},     {std::string(dir) + ":/usr/bin:/bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    qlogtest::EnvVar path{"PATH", c.path};
    unlink("ran");
    errno = 0;
    int plain = platform::real_os().spawn_wait("qlog-local-tool", "x");
    EXPECT_EQ(plain, c.found ? 0 : -1);
    if (!c.found) {
      EXPECT_EQ(errno, ENOENT);
    }
    int shell = platform::real_os().spawn_wait("qlog-local-tool --wait", "x");
    EXPECT_EQ(shell, c.found ? 0 : 127);
    EXPECT_EQ(platform::real_os().printer_ready(), c.found);
    // A spooler that never ran closes the pipe: ignored, as a print job does.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
    std::FILE* job = platform::real_os().open_printer();
    ASSERT_NE(job, nullptr);
    std::fputs("page\n", job);
    EXPECT_EQ(platform::real_os().close_printer(job) == 0, c.found);
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_EQ(access("ran", F_OK) == 0, c.found);
  }
  ASSERT_EQ(chdir(here), 0);
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  ASSERT_EQ(system(cleanup.c_str()), 0);
}

}  // namespace
