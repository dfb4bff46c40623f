// SPDX-License-Identifier: MIT
// The typed contact log on both back ends: keys by name, the current record,
// batches that cannot be left open, logs that are not contacts; the one
// status and the back-end table; the export plumbing's days.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qso/contact_log.h"
#include "qso/log_export.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/helpers.h"

namespace {

// Exercises the typed contact log against the SQLite and PostgreSQL back ends, then the status
// texts, the choice of back end and the export helpers. The parameterized tests open logs at the
// fixture's path, fill them with made contacts and read them back through named keys. Reads set a
// current record, and stepping, updating and removing work from it, so the order of calls within a
// test matters. Several tests open a second handle on the same log to see what is visible outside
// the first. The last tests need no fixture and work on environment variables, date texts and a
// scratch folder.
bool write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return bool(f);
}

using qso::ContactLog;
using qso::ContactRecord;
using qso::Key;
using rmtest::contact;

// The base fixture supplies the path, and place() derives the location from it anew at each call,
// so all handles of one test meet the same log.
class ContactLogTest : public rmtest::EngineTest {
 protected:
  recmgr::Place place() const { return recmgr::place_of(path); }
  // Opens a new log holding the contacts.
  void fill(ContactLog& log, const std::vector<ContactRecord>& recs) {
    // A failing ASSERT here returns from fill() only; the calling test goes on with a log that may
    // be closed or partly filled.
    ASSERT_TRUE(log.open(place(), ContactLog::Open::CreateMissing).ok());
    for (const ContactRecord& r : recs) ASSERT_TRUE(log.insert(r).ok());
  }
  // The contact numbers in the order of a key, forwards.
  static std::vector<int> numbers(ContactLog& log, Key k) {
    std::vector<int> out;
    ContactRecord r;
    // Any status other than ok ends the walk, so a read error looks like the end of the log and
    // shows up as a shorter list.
    for (qso::Status st = log.first(k, r); st.ok(); st = log.next(r)) out.push_back(int{r.contactno});
    return out;
  }
};

TEST_P(ContactLogTest, OpensOrCreatesAndReadsByNamedKeys) {
  ContactLog log;
  // The failed open leaves the object usable: fill() opens the same one with CreateMissing next.
  EXPECT_TRUE(log.open(place(), ContactLog::Open::Existing).is(recmgr::S_NO_FILE));
  fill(log, {contact(3, "W1AW", "261221"), contact(1, "K1ABC", "261220"), contact(2, "W1AW", "891231")});

  EXPECT_EQ(numbers(log, Key::Number), (std::vector<int>{1, 2, 3}));
  // Dates are stored as yymmdd. Plain text order would put "891231" last and give 1, 3, 2; the key
  // orders by the full year.
  EXPECT_EQ(numbers(log, Key::Date), (std::vector<int>{2, 1, 3}));  // 1989 before 2026
  ContactRecord r;
  // Equal calls stay in the order they were added.
  ASSERT_TRUE(log.last(Key::Call, r).ok());
  EXPECT_EQ(int{r.contactno}, 2);
  ASSERT_TRUE(log.previous(r).ok());
  EXPECT_EQ(int{r.contactno}, 3);
  ASSERT_TRUE(log.previous(r).ok());
  EXPECT_EQ(int{r.contactno}, 1);
  // Stepping back past the first record gives the same S_END as stepping forward past the last.
  EXPECT_TRUE(log.previous(r).is(recmgr::S_END));

  // Only the call matters for a search by Key::Call; the number 0 in the probe matches no record
  // and does no harm.
  ContactRecord probe = contact(0, "W1AW");
  ASSERT_TRUE(log.equal(Key::Call, probe, r).ok());
  EXPECT_EQ(int{r.contactno}, 3);
  ASSERT_TRUE(log.next(r).ok());
  EXPECT_EQ(int{r.contactno}, 2);
  EXPECT_TRUE(log.equal(Key::Call, contact(0, "N0NE"), r).is(recmgr::S_NOT_FOUND));
  // No call equals K9ZZZ, so the nearest one below it is taken: K1ABC, contact 1, since W1AW sorts
  // after it.
  ASSERT_TRUE(log.at_most(Key::Call, contact(0, "K9ZZZ"), r).ok());
  EXPECT_EQ(int{r.contactno}, 1);
  int32_t n = 0;
  ASSERT_TRUE(log.count(Key::Call, probe, n).ok());
  EXPECT_EQ(n, 2);

  // A second open of the same log sees it; the creation is not repeated.
  ContactLog other;
  ASSERT_TRUE(other.open(place(), ContactLog::Open::CreateMissing).ok());
  EXPECT_EQ(numbers(other, Key::Number).size(), 3u);
}

TEST_P(ContactLogTest, UpdatesAndRemovesTheCurrentRecord) {
  ContactLog log;
  fill(log, {contact(1, "K1ABC"), contact(2, "W1AW")});
  ContactRecord r;
  // This read makes contact 2 the current record, which the update below then replaces.
  ASSERT_TRUE(log.equal(Key::Number, contact(2), r).ok());
  std::memcpy(r.comment1, "changed", 7);
  ASSERT_TRUE(log.update(r).ok());
  // Moves the current record to contact 1. remove() takes no argument, so this read alone decides
  // what is deleted.
  ASSERT_TRUE(log.equal(Key::Number, contact(1), r).ok());
  ASSERT_TRUE(log.remove().ok());

  ASSERT_TRUE(log.first(Key::Number, r).ok());
  EXPECT_EQ(int{r.contactno}, 2);
  EXPECT_STREQ(r.comment1, "changed");
  EXPECT_TRUE(log.next(r).is(recmgr::S_END));
  // The number must be unique, so a second 2 is refused although its call is new. Calls may
  // repeat, as the two W1AW contacts above show.
  qso::Status dup = log.insert(contact(2, "N0NE"));
  EXPECT_TRUE(dup.is(recmgr::S_DUPLICATE));
  EXPECT_EQ(dup.describe(), "duplicate key value (status 5)");
}

TEST_P(ContactLogTest, ABatchIsKeptWhenCommittedAndDroppedWhenLeftOpen) {
  ContactLog log, other;
  fill(log, {});
  // A second handle, opened before the batches, shows what others see of them.
  ASSERT_TRUE(other.open(place(), ContactLog::Open::Existing).ok());
  {
    // The end of this block destroys the batch without a commit and drops contact 1, which is why
    // the final list is 2 and 3.
    ContactLog::Batch batch(log);
    ASSERT_TRUE(batch.begun().ok());
    ASSERT_TRUE(log.insert(contact(1)).ok());
  }  // not committed
  {
    ContactLog::Batch batch(log, ContactLog::Batch::Inserts::Deferred);
    ASSERT_TRUE(log.insert(contact(2)).ok());
    ASSERT_TRUE(log.insert(contact(3)).ok());
    EXPECT_TRUE(numbers(other, Key::Number).empty());  // nothing before the commit
    ASSERT_TRUE(batch.commit().ok());
    // The first commit ended the batch, so a second has nothing to close and says so.
    EXPECT_TRUE(batch.commit().is(recmgr::S_NO_TRANSACTION));
  }
  EXPECT_EQ(numbers(other, Key::Number), (std::vector<int>{2, 3}));
}

TEST_P(ContactLogTest, ALogOfOtherRecordsIsRefusedUnlessTakenAsStored) {
  // A valid log for the engine, but with records of 100 bytes where a contact takes 196.
  std::vector<uint8_t> spec = rmtest::make_spec(100, 1024, {{rmtest::Seg{7, 4, rmtest::EXT, rmtest::INT}}});
  ASSERT_EQ(rmtest::create(path, spec), 0);
  ContactLog log;
  qso::Status st = log.open(place(), ContactLog::Open::Existing);
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(st.describe(), log.where() + " is not a contact log (records of 100 bytes, not 196) (status 28)");
  // The refused open left the object closed, so it can be tried again, this time without the
  // length check.
  ASSERT_TRUE(log.open(place(), ContactLog::Open::AsStored).ok());
  EXPECT_EQ(log.record_length(), 100);
  ContactLog::Definition def;
  ASSERT_TRUE(log.definition(def).ok());
  // The length comes from def alone, so spec must be at least as long as a Definition.
  EXPECT_TRUE(std::equal(def.begin(), def.end(), spec.begin()));
}

INSTANTIATE_TEST_SUITE_P(Backends, ContactLogTest, ::testing::Values("sqlite", "postgres"), rmtest::backend_name);

// A status made with its own text shows that text; one made from a bare code gets the words kept
// for the code.
TEST(LogStatus, DescribeGivesTheWordsAndTheCode) {
  EXPECT_EQ(recmgr::Status(84).describe(), "in use by another station (status 84)");
  EXPECT_EQ(recmgr::Status(2, "disk I/O error").describe(), "disk I/O error (status 2)");
  EXPECT_EQ(recmgr::Status::of(recmgr::Res::NotLog).code(), recmgr::S_NOT_LOG);
  EXPECT_TRUE(recmgr::Status().ok());
}

TEST(LogPlace, TheSettingPicksTheBackEndAndEveryBuildHasTheLocalOne) {
  // Starts with the variable unset. log_place() looks it up at each call, so the later set() is
  // enough to switch to the server.
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  EXPECT_FALSE(qso::log_place().shared());
  EXPECT_EQ(qso::log_place().path, "QLOG.DAT");
  EXPECT_TRUE(recmgr::has_backend(qso::log_place()));
  server.set("host=/nonexistent");
  recmgr::Place shared = qso::log_place();
  EXPECT_EQ(shared.server, "host=/nonexistent");
#ifndef QLOG_HAVE_PG_STORAGE
  // A build without the server says so instead of trying.
  ContactLog log;
  qso::Status st = log.open(shared, ContactLog::Open::Existing);
  EXPECT_TRUE(st.is(recmgr::S_NOT_LOADED));
  EXPECT_NE(st.describe().find("without libpq"), std::string::npos) << st.describe();
#else
  // Asks what the build contains, not whether the server answers, so the made-up host does no
  // harm.
  EXPECT_TRUE(recmgr::has_backend(shared));
#endif
}

// A day is the number yyyymmdd, and 0 means not a date. Two-digit years split between centuries:
// "03" is 2003, "72" is 1972. "02/29/70" fails because that year has no February 29, and trailing
// text as in "12/20/26x" is refused.
TEST(ExportDays, DatesAndRanges) {
  struct Case {
    const char* text;
    long day;
  } cases[] = {
      {"12/20/26", 20261220}, {"12/20/1989", 19891220}, {"02/29/2000", 20000229}, {"02/29/70", 0},
      {"02/29/72", 19720229}, {"13/01/26", 0},          {"12/20/2070", 0},         {"1/2/03", 20030102},
      {"12/20/26x", 0},       {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(qso::parse_day(c.text), c.day) << c.text;

  qso::DateRange range{19900101, 19991231};
  // The last day belongs to the range: "991231" becomes 19991231, equal to the upper end.
  EXPECT_TRUE(range.holds(contact(1, "", "991231")));
  EXPECT_FALSE(range.holds(contact(1, "", "000101")));
  EXPECT_FALSE(range.holds(contact(1, "", "")));  // no date: outside any range
  EXPECT_TRUE(qso::DateRange{}.holds(contact(1, "", "")));
}

// The export file appears whole or not at all; a device is written as it is.
TEST(ExportFile, ReplacedOnlyWhenWholeAndFailuresSaid) {
  std::string dir;
  // A fatal failure inside the helper would return only from the helper; the wrapper stops this
  // test too.
  ASSERT_NO_FATAL_FAILURE(rmtest::make_folder("export_file_test", dir));
  const std::string path = dir + "/out.adi";
  ASSERT_TRUE(write_text(path, "old"));
  // Lists the folder so that a temporary file left behind by a failed or finished export is
  // noticed.
  auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
  };
  char buf[256];
  std::FILE* err = fmemopen(buf, sizeof buf, "w");
  {
    qso::ExportFile out("prog");
    ASSERT_TRUE(out.open(path, stdout, err));
    ASSERT_TRUE(out.write("new"));
    EXPECT_FALSE(out.finish(false));  // a failure part way
  }
  // The stream is buffered, so buf holds the message only after the flush.
  std::fflush(err);
  EXPECT_NE(std::string(buf).find("prog: " + path + " was left as it was"), std::string::npos) << buf;
  EXPECT_EQ(qlogtest::read_text(path), "old");
  EXPECT_EQ(files(), (std::vector<std::string>{"out.adi"}));
  {
    qso::ExportFile out("prog");
    ASSERT_TRUE(out.open(path, stdout, err));
    ASSERT_TRUE(out.write("new"));
    EXPECT_TRUE(out.finish(true));
  }
  EXPECT_EQ(qlogtest::read_text(path), "new");
  EXPECT_EQ(files(), (std::vector<std::string>{"out.adi"}));
  // Goes back to the start of buf, so the next message replaces the earlier one.
  std::rewind(err);
  {
    qso::ExportFile out("prog");
    // On Linux this device opens normally and fails writes with "No space left on device", which
    // gives a real write error without filling a disk.
    ASSERT_TRUE(out.open("/dev/full", stdout, err));
    (void)out.write(std::string(1 << 16, 'x'));  // buffered or refused: finish tells
    EXPECT_FALSE(out.finish(true));
  }
  std::fclose(err);
  EXPECT_NE(std::string(buf).find("prog: cannot write /dev/full: No space left on device"), std::string::npos)
      << buf;
  rmtest::remove_folder(dir);
}

}  // namespace
