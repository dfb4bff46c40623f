// SPDX-License-Identifier: MIT
// The data-file layer on real log files in a fresh folder: opening and
// creating, reads by key with their result codes, changes, and two programs
// holding the same file.
#include "framework/data/datafile.h"

#include <gtest/gtest.h>

#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/data/btrv.h"
#include "qso/contact.h"
#include "tests/support/backends.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/contacts.h"

namespace {

using qso::ContactRecord;
using qso::kLogKeys;
using platform::ks::Enter;

ContactRecord contact(int no, const char* call, const char* date = "890101") {
  return qlogtest::contact(
      {.no = no, .date = date, .call = call, .begin = 1200.0 + no, .freq = 14.2f, .sent = 'N', .got = 'N'});
}

std::string call_of(const ContactRecord& r) { return std::string(r.callsign, strnlen(r.callsign, sizeof r.callsign)); }

// The message line as a test sees it: the text in its 64 cells.
std::string padded(const std::string& s) {
  std::string t = s;
  t.resize(64, ' ');
  return t;
}

// Whether the record manager knows a file of that name (on either back end).
bool log_exists(const char* path) {
  uint8_t pos[data::kPosBlockSize] = {};
  uint16_t len = 0;
  char key[64];
  std::snprintf(key, sizeof key, "%s", path);
  if (data::BTRV(data::B_OPEN, pos, nullptr, &len, key, 0) != 0) return false;
  data::BTRV(data::B_CLOSE, pos, nullptr, &len, nullptr, 0);
  return true;
}

// Runs on both record manager back ends; PostgreSQL when a test server is set.
class DataFileTest : public qlogtest::BackendTest {
 protected:
  bool on_sqlite() const { return GetParam() == "sqlite"; }
  // Expects the message line with this text, answered with Enter.
  void expect_message(const std::string& text) {
    sc.term.then([this, text] { EXPECT_EQ(sc.term.text(23, 1, 64), padded(text)); });
    sc.term.key(Enter);
  }
  int open_log(int mode = 1) { return data::df_open(qso::kLogName, qso::kRecordLength, mode, kLogKeys); }
  // A log holding the given call signs as contacts 1, 2, ...
  int log_with(std::initializer_list<const char*> calls) {
    int f = open_log();
    EXPECT_GE(f, 0);
    int no = 1;
    for (const char* c : calls) {
      ContactRecord r = contact(no++, c);
      EXPECT_EQ(data::df_addrec(f, &r), 0);
    }
    return f;
  }
  // Every message a test does not script ends it with ScriptExhausted.
  void run(const std::function<void()>& fn) {
    sc.run(fn);
    EXPECT_EQ(sc.term.keys_left(), 0u) << "a scripted message did not appear";
  }
  qlogtest::Scenario sc;
};

TEST_P(DataFileTest, OpenCreatesTheLogWithItsFileDefinition) {
  run([&] {
    int f = open_log();
    ASSERT_EQ(f, 0);
    EXPECT_TRUE(log_exists("QLOG.DAT"));
    if (on_sqlite()) {
      EXPECT_TRUE(sc.exists("QLOG.DAT"));
    }
    // What the record manager keeps of the create call.
    uint8_t stat[data::kSpecSize] = {};
    uint16_t len = data::kSpecSize;
    uint8_t key[64] = {};
    ASSERT_EQ(data::BTRV(data::B_STAT, data::datafiles().files[f].position_block, stat, &len, key, 0), 0);
    auto word = [&](int at) { return stat[at] | stat[at + 1] << 8; };
    EXPECT_EQ(word(0), qso::kRecordLength);
    EXPECT_EQ(word(2), 1024);
    EXPECT_EQ(word(4), 7);
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      const uint8_t* s = stat + 16 + 16 * i;
      EXPECT_EQ(s[0] | s[1] << 8, kLogKeys[i].offset + 1);
      EXPECT_EQ(s[2] | s[3] << 8, kLogKeys[i].length);
      EXPECT_EQ((s[4] | s[5] << 8) & 0x113, i == 0 ? 0x102 : 0x103);
      EXPECT_EQ(s[10], i == 0 ? 1 : kLogKeys[i].type == 0 ? 0 : kLogKeys[i].type == 4 ? data::kKeyTypeDate : 2);
    }
    EXPECT_EQ(data::df_close(f), 0);
    EXPECT_FALSE(data::datafiles().files[0].in_use);
    // Opened again, the existing file is used as it is.
    f = open_log(2);
    EXPECT_EQ(f, 0);
  });
}

// A log made by an earlier build (its date key a plain string, in the
// stored text's order) is brought to date order by the program's open.
TEST_P(DataFileTest, OpenConvertsTheDateKeyOfAnEarlierLog) {
  run([&] {
    uint8_t old_spec[data::kSpecSize] = {};
    int f = open_log();
    ASSERT_EQ(f, 0);
    uint16_t len = data::kSpecSize;
    uint8_t key[64] = {};
    ASSERT_EQ(data::BTRV(data::B_STAT, data::datafiles().files[f].position_block, old_spec, &len, key, 0), 0);
    ASSERT_EQ(data::df_close(f), 0);
    old_spec[16 + 16 * 1 + 10] = 0;  // the key as earlier builds declared it
    const std::string name = "OLD.DAT";
    len = data::kSpecSize;
    ASSERT_EQ(data::BTRV(data::B_CREATE, nullptr, old_spec, &len, const_cast<char*>(name.c_str()), 0), 0);
    uint8_t pb[data::kPosBlockSize] = {};
    len = 0;
    ASSERT_EQ(data::BTRV(data::B_OPEN, pb, nullptr, &len, const_cast<char*>(name.c_str()), 0), 0);
    const char* dates[] = {"261220", "891225", "000101", "991231"};
    for (int i = 0; i < 4; ++i) {
      ContactRecord r = contact(i + 1, "K1ABC");
      std::memcpy(r.xdate, dates[i], 6);
      len = qso::kRecordLength;
      ASSERT_EQ(data::BTRV(data::B_INSERT, pb, &r, &len, key, 0), 0);
    }
    len = 0;
    ASSERT_EQ(data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0), 0);

    f = data::df_open(name.c_str(), qso::kRecordLength, data::kMustExist, kLogKeys);
    ASSERT_GE(f, 0);
    data::df_setkey(f, 2);
    std::vector<std::string> got;
    ContactRecord r{};
    for (int st = data::df_reset(f, &r); st == 0; st = data::df_next(f, &r)) got.emplace_back(r.xdate, 6);
    EXPECT_EQ(got, (std::vector<std::string>{"891225", "991231", "000101", "261220"}));
    EXPECT_EQ(data::df_close(f), 0);
  });
}

TEST_P(DataFileTest, PathRuleAndModes) {
  run([&] {
    const data::KeySpec keys[] = {{0, 8, 1, 0, 0}, {-1, 0, 0, 0, 0}};
    int f = data::df_open("notes.idx", 20, 1, keys);
    EXPECT_EQ(f, 0);
    EXPECT_TRUE(log_exists("notes.idx"));
    EXPECT_FALSE(log_exists("notes.idx.DAT"));
    if (on_sqlite()) {
      EXPECT_TRUE(sc.exists("notes.idx"));
    }
    EXPECT_STREQ(data::datafiles().files[f].path, "notes.idx");
    // Mode 2: the file must exist; the refusal is silent and frees the entry.
    for (int i = 0; i < data::kMaxFiles + 1; ++i) EXPECT_EQ(open_log(2), -2);
    EXPECT_FALSE(log_exists("QLOG.DAT"));
    EXPECT_FALSE(data::datafiles().files[1].in_use);
    // Mode 1 creates it; mode 3 starts it afresh.
    f = log_with({"W1AW", "K1ABC"});
    ContactRecord r{};
    EXPECT_EQ(data::df_reset(f, &r), 0);
    EXPECT_EQ(data::df_close(f), 0);
    // Only a log on disk can be deleted before the open.
    if (on_sqlite()) {
      f = open_log(3);
      EXPECT_EQ(f, 1);
      EXPECT_EQ(data::df_reset(f, &r), -8);
    }
    // A name too long for the table is not cut down to some other file.
    EXPECT_EQ(data::df_open("averyverylongname", qso::kRecordLength, 1, kLogKeys), -2);
    EXPECT_FALSE(log_exists("averyverylong"));
  });
}

TEST_P(DataFileTest, NinthOpenIsRefused) {
  expect_message("Max Number of Open Files Exceeded");
  run([&] {
    for (int i = 0; i < data::kMaxFiles; ++i) {
      std::string name = "F";
      name += std::to_string(i);
      EXPECT_EQ(data::df_open(name.c_str(), qso::kRecordLength, 1, kLogKeys), i);
    }
    EXPECT_EQ(open_log(), -1);
    EXPECT_FALSE(log_exists("QLOG.DAT"));
    // A closed entry is the next one handed out.
    EXPECT_EQ(data::df_close(5), 0);
    EXPECT_EQ(open_log(), 5);
  });
}

// A file of that name that the record manager cannot read: shown with the
// open's tag, and the entry is free again.
TEST_P(DataFileTest, ForeignFileIsShownAndRefused) {
  if (!on_sqlite()) GTEST_SKIP() << "a file on disk";
  {
    FILE* out = std::fopen("QLOG.DAT", "wb");
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 300; ++i) std::fputs("not a log file ", out);
    std::fclose(out);
  }
  std::string shown;
  sc.term.then([&] { shown = sc.term.text(23, 1, 64); });
  sc.term.key(Enter);
  run([&] { EXPECT_EQ(open_log(), -1); });
  EXPECT_EQ(shown.rfind("BTRIEVE ERROR ", 0), 0u) << shown;
  EXPECT_NE(shown.find(", FILE QLOG.DAT, RTN OPEN 2"), std::string::npos) << shown;
  EXPECT_FALSE(data::datafiles().files[0].in_use);
  EXPECT_EQ(sc.read_file("QLOG.DAT").substr(0, 15), "not a log file ");
}

TEST_P(DataFileTest, OtherRecordLengthIsRefused) {
  expect_message("Record Length Change in Existing Datafile QLOG.DAT");
  run([&] {
    int f = open_log();
    EXPECT_EQ(data::df_close(f), 0);
    EXPECT_EQ(data::df_open("QLOG", 100, 2, kLogKeys), -1);
  });
}

// A shared log server that cannot be reached is a record manager that is
// not there: the entry is given back.
TEST(DataFileOpen, RecordManagerNotStarted) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar server("QLOG_SERVER", "host=/nonexistent/qlog dbname=qlog connect_timeout=2");
  std::string shown;
  sc.term.then([&] { shown = sc.term.text(23, 1, 64); });
  sc.term.key(Enter);
  sc.run([&] {
    EXPECT_EQ(data::df_open("QLOG", qso::kRecordLength, 1, kLogKeys), -1);
    EXPECT_FALSE(data::datafiles().files[0].in_use);
    EXPECT_EQ(data::datafiles().files[0].position_block, nullptr);
  });
  EXPECT_EQ(shown, padded("Btrieve Not Started"));
  EXPECT_EQ(sc.term.keys_left(), 0u);
}

TEST_P(DataFileTest, PageSizeRuleAndKeyListsThatCannotBeCreated) {
  const data::KeySpec nine_small[] = {{0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {2, 1, 0, 0, 0},
                                      {3, 1, 0, 0, 0}, {4, 1, 0, 0, 0}, {5, 1, 0, 0, 0},
                                      {6, 1, 0, 0, 0}, {7, 1, 0, 0, 0}, {8, 1, 0, 0, 0},
                                      {-1, 0, 0, 0, 0}};
  const data::KeySpec one_small[] = {{0, 4, 0, 1, 0}, {-1, 0, 0, 0, 0}};
  const data::KeySpec big_dup[] = {{0, 200, 1, 0, 0}, {200, 200, 1, 0, 0}, {-1, 0, 0, 0, 0}};
  const data::KeySpec long_dup[] = {{0, 250, 1, 0, 0}, {-1, 0, 0, 0, 0}};
  data::KeySpec many[70];
  for (int i = 0; i < 65; ++i) many[i] = {static_cast<int16_t>(i), 1, 0, 0, 0};
  many[65] = {-1, 0, 0, 0, 0};
  expect_message("BTRIEVE ERROR 73, FILE MANY.DAT, RTN CRT 1");
  expect_message("BTRIEVE ERROR 74, FILE HUGE.DAT, RTN CRT 2");
  run([&] {
    struct {
      const char* name;
      int record_length;
      const data::KeySpec* keys;
      int page_size;
    } cases[] = {
        {"SMALL", 20, one_small, 512},    // 20 + 6 and 8 x (4 + 6) fit 512
        {"NINE", 20, nine_small, 1024},   // 512 with more than eight segments
        {"BIG", 1500, one_small, 1536},   // the record decides
        {"KEYS", 400, big_dup, 2048},     // 8 x (214 + 6 + 16) = 1888: the keys decide
        {"LONG", 300, long_dup, 2560},    // 8 x (264 + 6 + 8) = 2224
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      int f = data::df_open(c.name, c.record_length, 1, c.keys);
      ASSERT_GE(f, 0);
      uint8_t stat[data::kSpecSize] = {};
      uint16_t len = data::kSpecSize;
      uint8_t key[64] = {};
      ASSERT_EQ(data::BTRV(data::B_STAT, data::datafiles().files[f].position_block, stat, &len, key, 0), 0);
      EXPECT_EQ(stat[2] | stat[3] << 8, c.page_size);
      EXPECT_EQ(data::df_close(f), 0);
    }
    EXPECT_EQ(data::df_open("MANY", 100, 1, many), -1);
    EXPECT_EQ(data::df_open("HUGE", 4095, 1, one_small), -1);
    // Both refusals free their entry.
    EXPECT_FALSE(data::datafiles().files[0].in_use);
    EXPECT_FALSE(log_exists("MANY.DAT"));
    EXPECT_FALSE(log_exists("HUGE.DAT"));
  });
}

TEST_P(DataFileTest, ExactRunStopsAtTheLastMatchingRecord) {
  run([&] {
    int f = log_with({"K1ABC", "W1AW", "N0X", "W1AW", "W1AW", "W2XYZ"});
    ASSERT_EQ(data::df_setkey(f, 3), 0);
    ContactRecord r = contact(0, "W1AW");
    ASSERT_EQ(data::df_exact(f, &r), 0);
    EXPECT_EQ(+r.contactno, 2);
    EXPECT_EQ(data::df_next(f, &r), 0);
    EXPECT_EQ(+r.contactno, 4);
    EXPECT_EQ(data::df_next(f, &r), 0);
    EXPECT_EQ(+r.contactno, 5);
    EXPECT_EQ(data::df_next(f, &r), -11);
    EXPECT_EQ(+r.contactno, 5);
    EXPECT_EQ(call_of(r), "W1AW");
    // Backwards the run ends the same way at its first record.
    r = contact(0, "W1AW");
    ASSERT_EQ(data::df_exact(f, &r), 0);
    EXPECT_EQ(data::df_prev(f, &r), -11);
    EXPECT_EQ(+r.contactno, 2);
    // A value nobody has.
    r = contact(0, "ZZ9");
    EXPECT_EQ(data::df_exact(f, &r), -5);
  });
}

TEST_P(DataFileTest, LastOfARunAndItsCountWithoutWaitingForLocks) {
  setenv("QLOG_LOCK_WAIT", "1", 1);
  run([&] {
    // By call sign: K1ABC 1, N0X 3, W1AW 2, W1AW 4, W1AW 5, W2XYZ 6.
    int f = log_with({"K1ABC", "W1AW", "N0X", "W1AW", "W1AW", "W2XYZ"});
    // Another open file (a station) holds the newest W1AW.
    int g = open_log(2);
    ASSERT_GE(g, 0);
    ContactRecord held = contact(5, "");
    ASSERT_EQ(data::df_exact(g, &held), 0);

    ASSERT_EQ(data::df_setkey(f, 3), 0);
    struct {
      const char* call;
      int32_t count;
    } counts[] = {{"W1AW", 3}, {"K1ABC", 1}, {"W1A", 0}, {"ZZ9", 0}};
    for (const auto& c : counts) {
      ContactRecord r = contact(0, c.call);
      int32_t n = -1;
      EXPECT_EQ(data::df_count(f, &r, &n), 0) << c.call;
      EXPECT_EQ(n, c.count) << c.call;
    }
    ContactRecord r = contact(0, "W1AW");
    ASSERT_EQ(data::df_at_most_unlocked(f, &r), 0);
    EXPECT_EQ(+r.contactno, 5);
    EXPECT_EQ(data::df_prev_unlocked(f, &r), 0);
    EXPECT_EQ(+r.contactno, 4);
    EXPECT_EQ(data::df_prev_unlocked(f, &r), 0);
    EXPECT_EQ(+r.contactno, 2);
    EXPECT_EQ(data::df_prev_unlocked(f, &r), 0);
    EXPECT_EQ(+r.contactno, 3);   // the call before
    // A call nobody has: the one before it, or nothing at all.
    r = contact(0, "W1AA");
    ASSERT_EQ(data::df_at_most_unlocked(f, &r), 0);
    EXPECT_EQ(call_of(r), "N0X");
    r = contact(0, "A");
    EXPECT_EQ(data::df_at_most_unlocked(f, &r), -8);
    r = contact(0, "K1ABC");
    ASSERT_EQ(data::df_at_most_unlocked(f, &r), 0);
    EXPECT_EQ(data::df_prev_unlocked(f, &r), -7);
    EXPECT_EQ(data::df_close(g), 0);
  });
  unsetenv("QLOG_LOCK_WAIT");
}

TEST_P(DataFileTest, ARunThatHasEndedIsReadOnlyWithinItsValue) {
  run([&] {
    // By call sign: K1ABC 1, K1ABC 3, W1AW 2, W1AW 4, W1AW 5, W2XYZ 6.
    int f = log_with({"K1ABC", "W1AW", "K1ABC", "W1AW", "W1AW", "W2XYZ"});
    ASSERT_EQ(data::df_setkey(f, 3), 0);
    ContactRecord r = contact(0, "W1AW");
    // Ended at the front: further reads back stay out of the other value.
    ASSERT_EQ(data::df_exact(f, &r), 0);
    EXPECT_EQ(data::df_prev(f, &r), -11);
    EXPECT_EQ(data::df_prev(f, &r), -11);
    EXPECT_EQ(+r.contactno, 2);
    EXPECT_EQ(data::df_next(f, &r), 0);
    EXPECT_EQ(+r.contactno, 4);
    // Ended at the back: a read back gives the record before the last one.
    EXPECT_EQ(data::df_next(f, &r), 0);
    EXPECT_EQ(data::df_next(f, &r), -11);
    EXPECT_EQ(+r.contactno, 5);
    EXPECT_EQ(data::df_prev(f, &r), 0);
    EXPECT_EQ(+r.contactno, 4);
    EXPECT_EQ(call_of(r), "W1AW");
  });
}

TEST_P(DataFileTest, PartialRunGoesToEitherEnd) {
  run([&] {
    int f = log_with({"W1AW", "K2B", "N0X", "K1A", "KA9", "AA1"});
    ASSERT_EQ(data::df_setkey(f, 3), 0);
    ContactRecord r = contact(0, "K");
    ASSERT_EQ(data::df_part(f, &r), 0);
    EXPECT_EQ(call_of(r), "K1A");
    std::string seen;
    int rc;
    while ((rc = data::df_next(f, &r)) == 0) seen += call_of(r) + " ";
    EXPECT_EQ(rc, -8);
    EXPECT_EQ(seen, "K2B KA9 N0X W1AW ");
    // Past every value: the end at once.
    r = contact(0, "ZZ");
    EXPECT_EQ(data::df_part(f, &r), -8);
    // The ends of the file, by key 1.
    ASSERT_EQ(data::df_setkey(f, 1), 0);
    ASSERT_EQ(data::df_reset(f, &r), 0);
    EXPECT_EQ(+r.contactno, 1);
    EXPECT_EQ(data::df_prev(f, &r), -7);
    ASSERT_EQ(data::df_last(f, &r), 0);
    EXPECT_EQ(+r.contactno, 6);
    EXPECT_EQ(data::df_next(f, &r), -8);
  });
}

TEST_P(DataFileTest, EmptyFileEnds) {
  run([&] {
    int f = open_log();
    ContactRecord r{};
    EXPECT_EQ(data::df_reset(f, &r), -8);
    EXPECT_EQ(data::df_last(f, &r), -8);
    EXPECT_EQ(data::df_part(f, &r), -8);
  });
}

TEST_P(DataFileTest, DuplicateContactNumberIsSilent) {
  run([&] {
    int f = log_with({"W1AW", "K1ABC"});
    ASSERT_EQ(data::df_setkey(f, 3), 0);
    ContactRecord r = contact(2, "N0X");
    EXPECT_EQ(data::df_addrec(f, &r), -6);
    // Insert always works by key 0.
    EXPECT_EQ(data::datafiles().files[f].key_number, 0);
    r = contact(3, "W1AW");
    EXPECT_EQ(data::df_addrec(f, &r), 0);
    ASSERT_EQ(data::df_last(f, &r), 0);
    EXPECT_EQ(+r.contactno, 3);
  });
}

TEST_P(DataFileTest, UnexpectedStatusIsShownWithItsRoutine) {
  expect_message("BTRIEVE ERROR 22, FILE QLOG.DAT, RTN NEXT");
  run([&] {
    int f = log_with({"W1AW", "K1ABC"});
    ContactRecord r{};
    ASSERT_EQ(data::df_reset(f, &r), 0);
    // A buffer shorter than the record: the record manager refuses the read.
    data::datafiles().files[f].record_length = 10;
    EXPECT_EQ(data::df_next(f, &r), -1);
  });
}

TEST_P(DataFileTest, UpdateChangesTheRecordReadOrReadsItAgain) {
  run([&] {
    int f = log_with({"W1AW", "K1ABC", "N0X"});
    ContactRecord r = contact(2, "");
    ASSERT_EQ(data::df_exact(f, &r), 0);
    std::strcpy(r.comment1, "good signal");
    EXPECT_EQ(data::df_updrec(f, &r), 0);
    EXPECT_FALSE(data::datafiles().files[f].positioned);

    // Not read since the key change: the layer finds the record by the
    // current key and leaves the caller's changed buffer alone.
    ASSERT_EQ(data::df_setkey(f, 1), 0);
    ContactRecord changed = contact(3, "N0X");
    std::strcpy(changed.comment2, "QSL via bureau");
    ContactRecord copy = changed;
    EXPECT_EQ(data::df_updrec(f, &changed), 0);
    EXPECT_EQ(std::memcmp(&copy, &changed, sizeof copy), 0);
    EXPECT_FALSE(data::datafiles().exact_run[f]);

    ContactRecord back{};
    ASSERT_EQ(data::df_setkey(f, 1), 0);
    back.contactno = 2;
    ASSERT_EQ(data::df_exact(f, &back), 0);
    EXPECT_STREQ(back.comment1, "good signal");
    back.contactno = 3;
    ASSERT_EQ(data::df_exact(f, &back), 0);
    EXPECT_STREQ(back.comment2, "QSL via bureau");
    EXPECT_EQ(call_of(back), "N0X");
  });
}

// The variable part goes with the record in the one write: an add or an
// update given one stores it, a plain update (every earlier caller) keeps
// what the record has, an empty one removes it.
TEST_P(DataFileTest, TheVariablePartIsWrittenWithTheRecord) {
  run([&] {
    int f = log_with({"W1AW"});
    ASSERT_EQ(data::df_with_variable(f), 0);
    ContactRecord added = contact(2, "K1ABC");
    ASSERT_EQ(data::df_addrec(f, &added, "<NAME:3>Bob"), 0);
    auto variable_of = [&](int no) {
      ContactRecord r{};
      r.contactno = no;
      EXPECT_EQ(data::df_setkey(f, 1), 0);
      EXPECT_EQ(data::df_exact(f, &r), 0);
      return data::df_variable(f);
    };
    EXPECT_EQ(variable_of(1), "");
    EXPECT_EQ(variable_of(2), "<NAME:3>Bob");

    struct Step {
      const char* variable;  // nullptr: a plain update
      bool read_first;       // else the layer reads the record again itself
      const char* stored;
    } steps[] = {
        {"<NAME:3>Bob<QTH:6>Boston", true, "<NAME:3>Bob<QTH:6>Boston"},
        {nullptr, true, "<NAME:3>Bob<QTH:6>Boston"},
        {"<GRIDSQUARE:4>FN42", false, "<GRIDSQUARE:4>FN42"},
        {nullptr, false, "<GRIDSQUARE:4>FN42"},
        {"", true, ""},
    };
    double begin = 1300;
    for (const Step& s : steps) {
      ContactRecord r = contact(2, "K1ABC");
      if (s.read_first) {
        ASSERT_EQ(data::df_setkey(f, 1), 0);
        ASSERT_EQ(data::df_exact(f, &r), 0);
      } else {
        ASSERT_EQ(data::df_setkey(f, 3), 0);
      }
      r.begtime = ++begin;
      const int got = s.variable ? data::df_updrec(f, &r, s.variable) : data::df_updrec(f, &r);
      ASSERT_EQ(got, 0) << (s.variable ? s.variable : "plain");
      EXPECT_EQ(variable_of(2), s.stored) << (s.variable ? s.variable : "plain");
      ContactRecord back{};
      back.contactno = 2;
      ASSERT_EQ(data::df_exact(f, &back), 0);
      EXPECT_EQ(double{back.begtime}, begin);
    }
    EXPECT_EQ(variable_of(1), "");
  });
}

TEST_P(DataFileTest, UpdateOfAVanishedRecordIsNotMade) {
  expect_message("BTRIEVE ERROR -5, FILE QLOG.DAT, RTN UPDREC 1");
  run([&] {
    int f = log_with({"W1AW"});
    ContactRecord r = contact(9, "W1AW");
    EXPECT_EQ(data::df_updrec(f, &r), -1);
    ContactRecord back{};
    ASSERT_EQ(data::df_reset(f, &back), 0);
    EXPECT_EQ(+back.contactno, 1);
    EXPECT_EQ(data::df_next(f, &back), -8);
  });
}

TEST_P(DataFileTest, DeleteUnlockCloseAndClosedFiles) {
  run([&] {
    int f = log_with({"W1AW", "K1ABC"});
    ContactRecord r = contact(1, "");
    ASSERT_EQ(data::df_exact(f, &r), 0);
    EXPECT_EQ(data::df_del(f), 0);
    EXPECT_EQ(data::df_exact(f, &r), -5);
    r.contactno = 2;
    ASSERT_EQ(data::df_exact(f, &r), 0);
    EXPECT_EQ(data::df_unlock(f), 0);
    EXPECT_EQ(data::df_close(f), 0);
    // A number that is not an open file reaches no record manager call.
    for (int bad : {f, -1, data::kMaxFiles, 99}) {
      SCOPED_TRACE(bad);
      EXPECT_EQ(data::df_exact(bad, &r), -3);
      EXPECT_EQ(data::df_next(bad, &r), -3);
      EXPECT_EQ(data::df_addrec(bad, &r), -3);
      EXPECT_EQ(data::df_updrec(bad, &r), -3);
      EXPECT_EQ(data::df_del(bad), -3);
      EXPECT_EQ(data::df_close(bad), -3);
    }
  });
}

TEST_P(DataFileTest, StatusesMapToCodesWithoutAMessage) {
  struct {
    int status, code;
  } cases[] = {{3, -3}, {4, -5}, {5, -6}, {7, -4}, {12, -2}, {18, -12}, {84, -9}, {85, -9}};
  run([&] {
    for (const auto& c : cases) EXPECT_EQ(data::df_fail(0, c.status, "X"), c.code) << c.status;
  });
}

// A record read (and so locked) by one program gives -9 to another program
// that reads it, once the lock wait is over.
TEST_P(DataFileTest, RecordHeldByAnotherProgramGivesMinus9) {
  qlogtest::EnvVar lock_wait("QLOG_LOCK_WAIT", "1");
  run([&] {
    int f = log_with({"W1AW", "K1ABC"});
    ASSERT_EQ(data::df_close(f), 0);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The other program: holds contact 1 until told to stop.
      int status = 1;
      try {
        int g = open_log(2);
        ContactRecord r = contact(1, "");
        if (g >= 0 && data::df_exact(g, &r) == 0) status = 0;
      } catch (...) {
      }
      char c = static_cast<char>(status);
      if (write(ready[1], &c, 1) != 1) _exit(3);
      if (read(done[0], &c, 1) != 1) _exit(3);
      _exit(status);
    }
    char c = 1;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 0) << "the other program could not read the record";
    f = open_log(2);
    ASSERT_GE(f, 0);
    ContactRecord r = contact(1, "");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(data::df_exact(f, &r), -9);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Another record is free.
    r = contact(2, "");
    EXPECT_EQ(data::df_exact(f, &r), 0);
    c = 0;
    ASSERT_EQ(write(done[1], &c, 1), 1);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    // The other program has ended, and its lock with it.
    r = contact(1, "");
    EXPECT_EQ(data::df_exact(f, &r), 0);
  });
}

TEST_P(DataFileTest, StationsCreatingTheLogAtOnceAllOpenIt) {
  // Each station finds no log and creates it; whoever loses the race must
  // open the winner's file, not show an error.
  constexpr int kStations = 6;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kStations; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 2;  // a message was shown
      try {
        char c;
        if (read(go[0], &c, 1) != 1) _exit(3);
        status = open_log(1) >= 0 ? 0 : 1;
      } catch (...) {
      }
      _exit(status);
    }
    children.push_back(pid);
  }
  ASSERT_EQ(write(go[1], "gggggg", kStations), kStations);
  for (pid_t pid : children) {
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "station status " << WEXITSTATUS(wstatus);
  }
  close(go[0]);
  close(go[1]);
  run([&] {
    int f = open_log(2);
    EXPECT_GE(f, 0);
  });
}

TEST_P(DataFileTest, ResetStateFreesEveryEntry) {
  run([&] {
    open_log();
    data::df_open("OTHER", qso::kRecordLength, 1, kLogKeys);
    data::reset_state();
    for (const auto& e : data::datafiles().files) {
      EXPECT_FALSE(e.in_use);
      EXPECT_EQ(e.position_block, nullptr);
    }
    EXPECT_TRUE(log_exists("QLOG.DAT"));
    EXPECT_EQ(open_log(2), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Backends, DataFileTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
