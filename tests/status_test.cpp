// SPDX-License-Identifier: MIT
// The words shown for the data-file layer's result codes.
#include <gtest/gtest.h>

#include <string>

#include "framework/data/keysel.h"
#include "tests/support/scenario.h"

namespace {

// Drives data::screen_status and data::report_status with tables of result codes and checks the
// words shown on row 23, the return value, the bell and the keys used up. Both tests pass a table
// and their own quiet result to one checker, which builds a new scenario for each code so that no
// screen text or unused key carries over.
struct Case {
  int code;
  const char* text;  // null: nothing shown
};

// quiet_result is the return expected for a nonzero code that shows nothing; code 0 must return 0
// whatever it is.
void expect_texts(int (*status)(int), const Case* cases, size_t n, int quiet_result) {
  for (size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.code);
    qlogtest::Scenario sc;
    std::string shown;
    if (c.text != nullptr) {
      // Queued ahead of the Enter, so the row is read while the message still waits for its key.
      sc.term.then([&] { shown = sc.term.text(23, 1, 64); });
      sc.term.key(platform::ks::Enter);
    }
    // No case expects -99, so a status call that never ran cannot pass.
    int r = -99;
    sc.run([&] { r = status(c.code); });
    if (c.text != nullptr) {
      std::string expect(c.text);
      // The row is compared over all 64 columns, so stray characters after the message fail too:
      // the 9 of "I/O ERROR" are followed by 55 blanks.
      expect.resize(64, ' ');
      EXPECT_EQ(shown, expect);
      EXPECT_EQ(r, 1);
    } else {
      EXPECT_EQ(r, c.code == 0 ? 0 : quiet_result);
      EXPECT_EQ(sc.term.bells, 0);
    }
    EXPECT_EQ(sc.term.keys_left(), 0u);
  }
}

TEST(ScreenStatus, TextOfEveryCode) {
  const Case cases[] = {
      {0, nullptr},
      {-1, "I/O ERROR"},
      {-2, "Can't Find File"},
      {-3, "Screen Error -3"},
      {-4, "Enter a Value of ESC to Exit"},
      {-5, "Record Does Not Exist"},
      {-6, "Record Exists - Duplicate Key Value"},
      {-7, "Top of File"},
      {-8, "End of File"},
      {-9, "Record Locked by Another User"},
      {-10, "Screen Error -10"},
      {-11, "No More Matching Records"},
      {-12, "Disk Full - Record Not Written"},
      {-20, "Invalid Logon - Aborting"},
      {-90, "Enter a Value of ESC to Exit"},
      {5, "Screen Error 5"},
  };
  expect_texts(data::screen_status, cases, std::size(cases), 0);
}

TEST(ReportStatus, TextOfEveryCode) {
  const Case cases[] = {
      {0, nullptr},
      {-8, nullptr},
      {-5, nullptr},
      {-1, "I/O ERROR"},
      {-2, "Can't Find File"},
      {-20, "Invalid Logon - Aborting"},
      {-3, "Report Error -3"},
      {-6, "Report Error -6"},
      {-9, "Report Error -9"},
      {-11, "Report Error -11"},
      {7, "Report Error 7"},
  };
  // Codes -8 and -5 show nothing yet must return 1, the same as a code with a message.
  expect_texts(data::report_status, cases, std::size(cases), 1);
}

}  // namespace
