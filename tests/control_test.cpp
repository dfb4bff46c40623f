// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "framework/control/control.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "tests/support/scenario.h"

namespace {

// Checks the two basic services of the control module: zeroed allocation, and ending the program
// with a message. The abort tests run inside a Scenario, which hands back the exit status and
// keeps the terminal for inspection, while stderr is captured around the run.
TEST(AllocZeroed, ClearsTheBlockAndAlwaysGivesOne) {
  // Size 0 matters because plain malloc may return null for it.
  for (size_t size : {size_t{0}, size_t{1}, size_t{128}, size_t{4000}}) {
    auto* p = static_cast<unsigned char*>(control::alloc_zeroed(size));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size;
    std::free(p);
  }
}

TEST(AbortProgram, MessageOnStderrStatusOneScreenLeftAsDrawn) {
  qlogtest::Scenario sc;
  screen::open_window(1, 1, 24, 80);
  screen::put_text(3, 5, 2, 10, "drawn");
  screen::refresh_screen();
  testing::internal::CaptureStderr();
  auto end = sc.run([] { control::abort_program("ABORT (%d): %s", 6, "Attempt to Read Data Record Failed."); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(end.status, 1);
  EXPECT_FALSE(end.exec);
  EXPECT_EQ(err, "ABORT (6): Attempt to Read Data Record Failed.");
  // The terminal left curses mode so the message shows, without clearing.
  EXPECT_TRUE(sc.term.is_suspended);
  // put_text counts rows and columns from 1, the test terminal from 0, so row 3, column 5 is read
  // at 2, 4.
  EXPECT_EQ(sc.term.text(2, 4, 5), "drawn");
}

TEST(AbortProgram, LongMessageIsCutAt79) {
  qlogtest::Scenario sc;
  std::string longtext(200, 'x');
  testing::internal::CaptureStderr();
  sc.run([&] { control::abort_program("%s", longtext.c_str()); });
  // The 200 characters are cut to 79, with no newline added.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(79, 'x'));
}

}  // namespace
