// SPDX-License-Identifier: MIT
// A log name the server cannot take (too long, control characters) is
// refused with words that say so: on the message line of the programs and
// from logcopy, never as a bare record manager error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "qso/contact.h"
#include "programs/logcopy/logcopy.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/backends.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;

// Puts names the server refuses through two entry points, df_open as the programs call it and
// logcopy --to-server, and checks the words each gives back. The first test reads row 23 of the
// scripted terminal while the message waits for its Enter. The second makes real SQLite files
// under the bad names and then switches the backend to postgres, so that the copy, not the making
// of the file, meets the name rule.
class LogNameTest : public qlogtest::ServerTest {};

TEST_F(LogNameTest, TheMessageLineSaysTheServerCannotTakeTheName) {
  for (const char* name : {"Q\x01LOG", "NEW\tLOG", "caf\xc3\xa9"}) {
    SCOPED_TRACE(name);
    qlogtest::Scenario sc;
    std::string shown;
    sc.term.then([&] { shown = sc.term.text(23); });
    sc.term.key(ks::Enter);
    int file = 0;
    sc.run([&] { file = data::df_open(name, qso::kRecordLength, data::kCreateMissing, qso::kLogKeys); });
    // DF_SHOWN tells the caller that the user has already seen the message.
    EXPECT_EQ(file, data::DF_SHOWN);
    EXPECT_NE(shown.find("Log Name Not Allowed on the Server: 1-50 Printable Characters"), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("BTRIEVE ERROR"), std::string::npos) << shown;
    // No key left means the message did wait for the Enter, so the text was read while it stood on
    // the screen.
    EXPECT_EQ(sc.term.keys_left(), 0u);
  }
}

struct Said {
  int rc;
  std::string err;
};

Said logcopy_to_server(const std::string& file) {
  std::string a0 = "logcopy", a1 = "--to-server", a2 = file;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  char* e = nullptr;
  size_t en = 0;
  std::FILE* out = std::fopen("/dev/null", "w");
  std::FILE* err = open_memstream(&e, &en);
  int rc = logcopy::run(3, argv, out, err);
  // The memstream's pointer and size are valid after a close or flush, so err is closed before e
  // is read; the buffer is then ours to free.
  std::fclose(out);
  std::fclose(err);
  Said s{rc, e ? e : ""};
  std::free(e);
  return s;
}

TEST_F(LogNameTest, LogcopySaysWhatIsWrongWithTheName) {
  std::string dir;
  ASSERT_NO_FATAL_FAILURE(rmtest::make_folder("log_name_test", dir));
  struct Case {
    std::string name;
    const char* why;
  } cases[] = {
      {std::string(51, 'L'), "it is longer than 50 bytes"},
      {"ESC\x1b[2Jlog.DAT", "it holds a control character"},
      {"new\nline.DAT", "it holds a control character"},
      {"caf\xc3\xa9.DAT", "it holds a character outside printable ASCII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string local = dir + "/" + c.name;
    backend.set(qlogtest::backend_server("sqlite"));
    ASSERT_EQ(rmtest::create(local, rmtest::log_spec()), 0);
    backend.set(qlogtest::backend_server("postgres"));
    Said s = logcopy_to_server(local);
    EXPECT_EQ(s.rc, logcopy::kFailed);
    EXPECT_NE(s.err.find("the server cannot take that name: " + std::string(c.why)), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("1 to 50 printable ASCII characters (status 11)"), std::string::npos) << s.err;
    // The refused name may be quoted in the message, but its bytes must not reach the terminal
    // raw. Where char is signed, 0xC3 is negative and fails the lower bound; where it is unsigned
    // it fails the upper one.
    for (char ch : s.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "raw byte in: " << s.err;
  }
  // The longest name the server takes is copied like any other.
  std::string fits = dir + "/" + std::string(50, 'L');
  // The limit counts the file name alone: dir and its slash stand before the 50 letters and the
  // copy still succeeds.
  backend.set(qlogtest::backend_server("sqlite"));
  ASSERT_EQ(rmtest::create(fits, rmtest::log_spec()), 0);
  backend.set(qlogtest::backend_server("postgres"));
  EXPECT_EQ(logcopy_to_server(fits).rc, logcopy::kCopied);
  recmgr::reset_state();
  rmtest::remove_folder(dir);
}

}  // namespace
