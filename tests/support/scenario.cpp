// SPDX-License-Identifier: MIT
#include "tests/support/scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/state_reset.h"

namespace qlogtest {

// Gives each scenario a new temporary folder as current directory and installs its scripted
// terminal and Os as the platform's. The destructor undoes this: it resets the layers while both
// are still installed, removes them, goes back to the old folder and deletes the temporary one.
// Current directory and platform are shared by the whole process, so scenarios must not overlap.
void reset_all_layers() { platform::reset_all_states(); }

Scenario::Scenario(int video_mode) : term(video_mode) {
  char buf[4096];
  old_cwd_ = getcwd(buf, sizeof buf) ? buf : "/tmp";
  char tmpl[] = "/tmp/qlogtest.XXXXXX";
  // mkdtemp replaces the X characters in the array itself, so it needs a writable buffer.
  dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) std::abort();
  platform::install_terminal(&term);
  platform::install_os(&os);
  reset_all_layers();
}

Scenario::~Scenario() {
  // A terminal of 24 lines has no 25th: nothing may be drawn there.
  EXPECT_EQ(term.last_line_writes, 0) << "cells drawn on the 25th line";
  reset_all_layers();
  platform::install_os(nullptr);
  platform::install_terminal(nullptr);
  if (chdir(old_cwd_.c_str()) != 0) std::abort();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

platform::ProgramEnded Scenario::run(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const platform::ProgramEnded& end) {
    return end;
  }
  // fn returned without ending the program, which is reported as a default ProgramEnded.
  return platform::ProgramEnded{};
}

std::string Scenario::read_file(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Scenario::exists(const std::string& name) const {
  struct stat st;
  return ::stat(path(name).c_str(), &st) == 0;
}

}  // namespace qlogtest
