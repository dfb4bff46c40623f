// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os.h"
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

}  // namespace
