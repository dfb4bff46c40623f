// SPDX-License-Identifier: MIT
// Program chaining on the scripted terminal: the path built from the
// directory variable or the programs' own folder (never the current one), what is closed and
// restored first, and the failed exec.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "framework/chain/chain.h"
#include "framework/help/recfile.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

using qlogtest::EnvVar;

// Runs chain_program on a scripted terminal, where an exec is recorded in the result, with its
// path and arguments, instead of replacing the test process. A test sets LOGDIR through EnvVar,
// prepares windows, files or a failing exec, and queues the keys and callbacks before run, because
// they are used up while the program runs. touch() plants an executable script in places that must
// not be searched, so a wrong lookup would have something to find.
void touch(const std::string& path) {
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), 0755);
}

TEST(Chain, PathFromTheDirectoryVariable) {
  struct Case {
    const char* var;
    std::optional<std::string> logdir;
    const char* prog;
    std::string path;
  };
  // An absolute LOGDIR is joined to the program with a slash even if it ends in one, hence the
  // double slash for fullrep. An absolute program name is used as it is. An empty or null variable
  // name means LOGDIR.
  const Case cases[] = {
      {"LOGDIR", "/opt/qlog/bin", "logedit", "/opt/qlog/bin/logedit"},
      {"logdir", "/opt/qlog/bin", "listrep", "/opt/qlog/bin/listrep"},  // looked up upper-cased
      {"LOGDIR", "/opt/qlog/bin/", "fullrep", "/opt/qlog/bin//fullrep"},
      // A relative folder would be looked up from the log folder: the
      // running program's own folder is used instead.
      {"LOGDIR", "C:\\QLOG\\", "logedit", "/opt/qlog/self/logedit"},
      {"LOGDIR", "bin", "logedit", "/opt/qlog/self/logedit"},
      {"LOGDIR", "/opt/qlog/bin", "/usr/local/bin/sysmenu", "/usr/local/bin/sysmenu"},
      {"LOGDIR", std::nullopt, "/usr/local/bin/sysmenu", "/usr/local/bin/sysmenu"},
      {"LOGDIR", std::nullopt, "logedit", "/opt/qlog/self/logedit"},
      {"", "/opt/qlog/bin", "logmenu", "/opt/qlog/bin/logmenu"},
      {nullptr, "/opt/qlog/bin", "logmenu", "/opt/qlog/bin/logmenu"},
      {"", std::nullopt, "logmenu", "/opt/qlog/self/logmenu"},
      {"", "", "logmenu", "/opt/qlog/self/logmenu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var ? c.var : "(null)") + " " + c.prog);
    EnvVar logdir("LOGDIR", c.logdir);
    // With PATH unset, no expected path can have come from a search there.
    EnvVar path("PATH", std::nullopt);
    qlogtest::Scenario sc;
    auto end = sc.run([&] { control::chain_program(c.var, c.prog); });
    EXPECT_TRUE(end.exec);
    EXPECT_EQ(end.path, c.path);
    EXPECT_EQ(end.argv, std::vector<std::string>{c.path});
  }
}

TEST(Chain, NeverStartsAProgramFromTheCurrentFolderOrPath) {
  qlogtest::Scenario sc;
  std::string d1 = sc.path("d1");
  mkdir(d1.c_str(), 0755);
  // Planted in the log folder (the current one) and in a PATH folder.
  touch(sc.path("logmenu"));
  touch(d1 + "/logmenu");
  // The empty entries after d1 mean the current folder in a PATH, so both planted scripts are
  // within reach of an ordinary search.
  EnvVar path("PATH", d1 + "::");
  for (const char* logdir : {static_cast<const char*>(nullptr), ".", ""}) {
    SCOPED_TRACE(logdir ? logdir : "(unset)");
    EnvVar var("LOGDIR", logdir ? std::optional<std::string>(logdir) : std::nullopt);
    auto end = sc.run([] { control::chain_program("", "logmenu"); });
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
    // A slash inside the name does not make it absolute: it still goes below the program's own
    // folder.
    end = sc.run([] { control::chain_program("", "sub/logmenu"); });
    EXPECT_EQ(end.path, "/opt/qlog/self/sub/logmenu");
  }
}

TEST(Chain, WithoutAFolderOfItsOwnABareNameIsNotStarted) {
  EnvVar logdir("LOGDIR", std::nullopt);
  qlogtest::Scenario sc;
  // With LOGDIR unset as well, no folder is left to build a path from.
  sc.os.own_folder.clear();
  touch(sc.path("logmenu"));
  screen::open_window(1, 1, 24, 80);
  std::string line;
  // Queued ahead of Enter, so the line is read while the message still waits for the key. text()
  // counts rows from 0, so 23 is the bottom row of 24.
  sc.term.then([&] { line = sc.term.text(23); });
  sc.term.keys({platform::ks::Enter});
  auto end = sc.run([] { control::chain_program("", "logmenu"); });
  EXPECT_FALSE(end.exec);
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(line.find("Can't execute logmenu"), std::string::npos) << line;
}

TEST(Chain, ClosesRecordFilesRestoresTheCursorAndKeepsTheScreen) {
  EnvVar logdir("LOGDIR", "/opt/qlog");
  qlogtest::Scenario sc;
  screen::open_window(1, 1, 24, 80);
  screen::print_at(5, 10, 1, "still here");
  screen::refresh_screen();
  // The cursor mode is changed first, so that the checks below can tell a restored cursor from an
  // untouched one.
  screen::set_cursor_mode(0);
  int h = help::rf_open(sc.path("x").c_str(), 2, 6, nullptr);
  ASSERT_GE(h, 0);
  auto end = sc.run([] { control::chain_program("LOGDIR", "logedit"); });
  EXPECT_TRUE(end.exec);
  // A handle of -1 marks a slot with no open file; the one opened above must have been given back.
  for (const help::RfSlot& s : help::recfiles().rf_table) EXPECT_EQ(s.handle, -1);
  EXPECT_EQ(screen::video().cursor_mode, -1);
  EXPECT_EQ(sc.term.cursor_shape, sc.term.startup_cursor_shape());
  // Out of curses mode, not cleared: the next program starts on our screen.
  EXPECT_TRUE(sc.term.is_suspended);
  EXPECT_EQ(sc.term.text(4, 9, 10), "still here");
}

TEST(Chain, NoProgramRestoresTheScreenAndEndsWithStatusZero) {
  for (const char* prog : {"", static_cast<const char*>(nullptr)}) {
    qlogtest::Scenario sc;
    screen::open_window(1, 1, 24, 80);
    screen::print_at(5, 10, 1, "gone");
    auto end = sc.run([&] { control::chain_program("LOGDIR", prog); });
    EXPECT_FALSE(end.exec);
    EXPECT_EQ(end.status, 0);
    // print_at counts from 1 and text from 0, so this is the spot where "gone" stood.
    EXPECT_EQ(sc.term.text(4, 9, 4), "    ");
    EXPECT_EQ(sc.term.bells, 0);  // no message
  }
}

TEST(Chain, FailedExecShowsTheMessageOnceAndEndsWithStatusZero) {
  EnvVar logdir("LOGDIR", "/nowhere");
  qlogtest::Scenario sc;
  sc.os.exec_fails = true;
  screen::open_window(1, 1, 24, 80);
  std::string line;
  sc.term.then([&] {
    line = sc.term.text(23);
    EXPECT_FALSE(sc.term.is_suspended);  // taken back for the message
  });
  sc.term.keys({platform::ks::Enter});
  auto end = sc.run([] { control::chain_program("LOGDIR", "logedit"); });
  EXPECT_FALSE(end.exec);
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(line.find("Can't execute /nowhere/logedit"), std::string::npos) << line;
  // The single Enter was used up, so the message did wait for a key; a second message would have
  // found none queued.
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

}  // namespace
