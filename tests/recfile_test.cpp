// SPDX-License-Identifier: MIT
// Record file layer: the table, the open modes, record transfers and every
// fatal end with its exact text on standard error.
#include "framework/help/recfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/os.h"
#include "tests/support/scenario.h"

namespace {

using help::rf_close;
using help::rf_close_all;
using help::rf_open;
using help::rf_read;
using help::rf_write;

// Returns void because the ASSERT macros can only be used in such a function.
void write_bytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// What a fatal end left: its status and everything written to stderr.
struct Ended {
  // These defaults describe a call that returned normally; -1 cannot be taken for the status 1 of
  // a fatal end.
  bool ended = false;
  int status = -1;
  std::string err;
};

// Under the test platform a fatal end throws ProgramEnded instead of leaving the process, so it
// can be caught here and the next case can run.
Ended run_to_end(const std::function<void()>& fn) {
  Ended e;
  testing::internal::CaptureStderr();
  try {
    fn();
  } catch (const platform::ProgramEnded& end) {
    e.ended = true;
    e.status = end.status;
  }
  // Placed after the try block so that the capture ends on both ways out; googletest allows only
  // one capture of stderr at a time.
  e.err = testing::internal::GetCapturedStderr();
  return e;
}

// Each test gets its own Scenario, and with it its own files and key queue.
class RecFile : public testing::Test {
 public:
  qlogtest::Scenario sc;
  std::string file(const char* name) { return sc.path(name); }
};

struct FatalCase {
  const char* name;
  std::function<void(RecFile&)> act;
  const char* message;
};

// Several cases share the same wording and differ only in the number in brackets, which shows
// which check ended the program.
TEST_F(RecFile, FatalEndsWriteTheirTextAndExitWithStatusOne) {
  uint8_t buf[64] = {};
  // Record -1 of size 6 asks for offset -6, which a seek refuses. /dev/full can be opened, but
  // every write to it fails for lack of space.
  const FatalCase cases[] = {
      {"read before any open", [&](RecFile&) { rf_read(3, 0, buf); },
       "ABORT (2): Attempted to Read from a file before it was Opened."},
      {"write before any open", [&](RecFile&) { rf_write(3, 0, buf); },
       "ABORT (7): Attempt to Write to a file before it was Opened."},
      {"read of handle -1",
       [&](RecFile& t) {
         // This open sets the table up. Without it the read would end earlier, with ABORT (2)
         // instead of (3).
         rf_open(t.file("a").c_str(), 2, 6, nullptr);
         rf_read(-1, 0, buf);
       },
       "ABORT (3): Attempted to Read from a file before it was Opened."},
      {"write of handle -1",
       [&](RecFile& t) {
         // As for the read: without an open first, the write would end with ABORT (7).
         rf_open(t.file("a").c_str(), 2, 6, nullptr);
         rf_write(-1, 0, buf);
       },
       "ABORT (8): Attempt to Write to a file before it was Opened."},
      {"read of a handle opened elsewhere",
       [&](RecFile& t) {
         rf_open(t.file("a").c_str(), 2, 6, nullptr);
         // The descriptor is valid for the system but is in no slot of the table, and that is what
         // the layer goes by. The open above has already created the file.
         rf_read(::open(t.file("a").c_str(), O_RDWR), 0, buf);
       },
       "ABORT (4): Attempted to Read from a file before it was Opened."},
      {"write of a handle opened elsewhere",
       [&](RecFile& t) {
         rf_open(t.file("a").c_str(), 2, 6, nullptr);
         rf_write(::open(t.file("a").c_str(), O_RDWR), 0, buf);
       },
       "ABORT (9): Attempt to Write to a file before it was Opened."},
      {"read whose seek fails",
       [&](RecFile& t) { rf_read(rf_open(t.file("a").c_str(), 2, 6, nullptr), -1, buf); },
       "ABORT (5): Attempted to Access Non-Existant Data Record."},
      {"write whose seek fails",
       [&](RecFile& t) { rf_write(rf_open(t.file("a").c_str(), 2, 6, nullptr), -1, buf); },
       "ABORT (10): Attempted to Access Non-Existant Data Record."},
      {"read of a partial last record",
       [&](RecFile& t) {
         // With records of 6 bytes, 14 bytes hold records 0 and 1 and two bytes of record 2. The
         // seek to 12 succeeds and the read comes up short.
         write_bytes(t.file("b"), std::string(14, 'x'));
         rf_read(rf_open(t.file("b").c_str(), 1, 6, nullptr), 2, buf);
       },
       "ABORT (6): Attempt to Read Data Record Failed."},
      {"write that fails", [&](RecFile&) { rf_write(rf_open("/dev/full", 1, 6, nullptr), 0, buf); },
       "ABORT (11): Attempt to Write Data Record failed."},
      {"seventeenth open, even of a missing file",
       [&](RecFile& t) {
         // Opening the same file again takes another slot each time, so this fills all 16. The
         // next open must end the program before it looks at the file, since a missing file alone
         // would only give a negative handle.
         for (int i = 0; i < 16; ++i) ASSERT_GE(rf_open(t.file("a").c_str(), 2, 6, nullptr), 0);
         rf_open(t.file("missing").c_str(), 1, 6, nullptr);
       },
       "ABORT (1): Tried to Open Too Many files."},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases leave the table set up and slots taken. Without the reset, the count to
    // sixteen would start too high.
    help::reset_recfiles();
    Ended e = run_to_end([&] { c.act(*this); });
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 1);
    // The whole of stderr is compared, so a trailing newline would already be a failure.
    EXPECT_EQ(e.err, c.message);
  }
}

// Here the process must really exit rather than throw. The statement runs in a child process, so
// taking the test platform out there does not touch the other tests.
TEST(RecFileDeath, AbortEndsTheRealProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::install_os(nullptr);
        uint8_t buf[6];
        rf_read(0, 0, buf);
      },
      testing::ExitedWithCode(1), "^ABORT \\(2\\): Attempted to Read from a file before it was Opened\\.$");
}

TEST_F(RecFile, RecordsLieAtTheirNumberTimesTheRecordSize) {
  // Neither a handle nor -1, so a match with the returned value proves that rf_open stored it.
  int h = -2;
  int got = rf_open(file("r").c_str(), 2, 6, &h);
  ASSERT_GE(got, 0);
  EXPECT_EQ(h, got);
  // Record 2 goes first, to offset 2 * 6 = 12 in an empty file; record 0 then has to land in front
  // of it.
  EXPECT_EQ(rf_write(h, 2, "abcdef"), 6);
  EXPECT_EQ(rf_write(h, 0, "012345"), 6);
  // One byte more than a record, and zeroed, so that the result ends as a string.
  char rec[7] = {};
  EXPECT_EQ(rf_read(h, 2, rec), 6);
  EXPECT_STREQ(rec, "abcdef");
  rf_close(h);
  std::string bytes = sc.read_file("r");
  // Three records of 6 bytes; record 1 was never written but takes up its place.
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes.substr(0, 6), "012345");
  EXPECT_EQ(bytes.substr(12), "abcdef");
}

TEST_F(RecFile, OpenModes) {
  write_bytes(file("old"), std::string(100, 'q'));
  int h = 0;
  // Mode 2 creates a missing file and leaves an existing one as it is.
  EXPECT_GE(rf_open(file("old").c_str(), 2, 10, &h), 0);
  rf_close(h);
  EXPECT_EQ(sc.read_file("old"), std::string(100, 'q'));
  EXPECT_GE(rf_open(file("new").c_str(), 2, 10, nullptr), 0);
  EXPECT_TRUE(sc.exists("new"));
  // Modes 1 and 3 open only what exists; a failed open is not fatal and
  // takes no slot.
  for (int mode : {1, 3}) {
    // Set back on each pass, so that a negative value can only come from this open.
    h = 0;
    EXPECT_LT(rf_open(file("none").c_str(), mode, 10, &h), 0);
    EXPECT_LT(h, 0);
    EXPECT_FALSE(sc.exists("none"));
  }
  // Far more than the 16 slots: if a failed open kept one, the seventeenth would end the program
  // and the open below would never be reached.
  for (int i = 0; i < 40; ++i) rf_open(file("none").c_str(), 1, 10, nullptr);
  EXPECT_GE(rf_open(file("old").c_str(), 3, 10, nullptr), 0);
}

TEST_F(RecFile, BadModeSaysSoWaitsForAKeyAndCreates) {
  // Queued beforehand for the wait inside rf_open; the check that no key is left proves that it
  // was read.
  sc.term.keys({platform::ks::Enter});
  testing::internal::CaptureStderr();
  int h = rf_open(file("m").c_str(), 7, 10, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(h, 0);
  EXPECT_TRUE(sc.exists("m"));
  EXPECT_EQ(sc.term.keys_left(), 0u);
  // After the message and the key, mode 7 goes on to create the file and return a usable handle.
  EXPECT_EQ(err, "\nBad open mode specified (file " + file("m") + ") \n");
}

TEST_F(RecFile, CloseFreesOnlyTheSlotsOfItsHandle) {
  // Closing all before any open does nothing; the table is still unset.
  rf_close_all();
  EXPECT_FALSE(help::recfiles().set_up);

  int a = rf_open(file("a").c_str(), 2, 6, nullptr);
  // Opened past the layer. F_GETFD gives -1 for a closed descriptor, which makes it the probe for
  // open or closed throughout this test.
  int foreign = ::open(file("a").c_str(), O_RDONLY);
  rf_close(foreign);  // not the layer's: left open
  EXPECT_NE(::fcntl(foreign, F_GETFD), -1);
  ::close(foreign);
  // Free slots hold -1 too, so a search for this handle matches them and must do no harm.
  rf_close(-1);
  rf_close(a);
  for (const help::RfSlot& s : help::recfiles().rf_table) EXPECT_EQ(s.handle, -1);
  // Checked before the next open, because the system hands out the lowest free descriptor and
  // could give the same number to b.
  EXPECT_EQ(::fcntl(a, F_GETFD), -1);

  int b = rf_open(file("b").c_str(), 2, 6, nullptr);
  int c = rf_open(file("c").c_str(), 2, 6, nullptr);
  rf_close_all();
  EXPECT_EQ(::fcntl(b, F_GETFD), -1);
  EXPECT_EQ(::fcntl(c, F_GETFD), -1);
}

}  // namespace
