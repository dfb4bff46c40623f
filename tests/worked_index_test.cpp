// SPDX-License-Identifier: MIT
// The worked-entity counts read from the log: a count made in steps, with
// other stations writing between them, ends as a count made at once would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "qso/awards.h"
#include "qso/contact_log.h"
#include "qso/cty.h"
#include "qso/worked_index.h"
#include "tests/support/contacts.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

using qso::ContactRecord;
using qso::WorkedIndex;

ContactRecord contact(int32_t no, const char* call, float mhz, const char* em) {
  return qlogtest::contact({.no = no, .date = "261201", .call = call, .begin = 1000.0 + no, .freq = mhz,
                            .emission = em});
}

const char* const kCalls[] = {"W1AW", "DL1ABC", "JA1XYZ", "VE3/W1AW", "W1AW/KH6", "G4ABC", "W1AW/MM", "PY2AA"};
const float kMhz[] = {7.030f, 14.074f, 21.2f, 0.0f};
const char* const kEm[] = {"CW", "SSB", "FT8", ""};

std::vector<ContactRecord> log_of(int n) {
  std::vector<ContactRecord> recs;
  for (int i = 0; i < n; ++i)
    recs.push_back(contact(i + 1, kCalls[i % std::size(kCalls)], kMhz[i % std::size(kMhz)], kEm[i % 3]));
  return recs;
}

// Every entity slot, band and group of the calls used: the two counts agree.
void expect_same(const WorkedIndex& a, const WorkedIndex& b, const cty::CountryFile& file, const char* what) {
  EXPECT_EQ(a.contacts(), b.contacts()) << what;
  EXPECT_EQ(a.last_number(), b.last_number()) << what;
  cty::Location at;
  for (const char* call : {"W1AW", "DL1XX", "JA1XX", "VE3XX", "KH6XX", "G4XX", "PY2XX", "VK2XX"}) {
    ASSERT_TRUE(file.locate(call, at)) << call;
    int slot = awards::entity_slot(at);
    for (int band = -1; band < awards::kBandCount; ++band)
      for (int group = -1; group < awards::kModeGroups; ++group)
        for (bool in_log : {false, true}) {
          WorkedIndex::Verdict x = a.verdict(slot, band, group, in_log), y = b.verdict(slot, band, group, in_log);
          EXPECT_EQ(x.new_one, y.new_one) << what << " " << call << " " << band << " " << group;
          EXPECT_EQ(x.new_band, y.new_band) << what << " " << call << " " << band << " " << group;
          EXPECT_EQ(x.new_mode, y.new_mode) << what << " " << call << " " << band << " " << group;
        }
  }
}

WorkedIndex::Step count_all(WorkedIndex& w, const cty::CountryFile& file, long step) {
  std::string error;
  WorkedIndex::Step s;
  while ((s = w.count_step(file, step, error)) == WorkedIndex::Step::More) {
  }
  EXPECT_EQ(s, WorkedIndex::Step::Done) << error;
  return s;
}

class WorkedCount : public qlogtest::BackendTest {
 protected:
  void SetUp() override {
    qlogtest::BackendTest::SetUp();
    std::string error;
    ASSERT_TRUE(file.load(std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat", error)) << error;
  }
  cty::CountryFile file;
};

TEST_P(WorkedCount, InStepsAsAtOnce) {
  qlogtest::Scenario sc;
  qlogtest::write_contacts(log_of(45));
  data::reset_state();
  WorkedIndex once;
  std::string error;
  ASSERT_TRUE(once.catch_up(file, error)) << error;
  EXPECT_EQ(once.contacts(), 45);
  for (long step : {1L, 7L, 44L, 45L, 2000L}) {
    WorkedIndex stepped;
    count_all(stepped, file, step);
    expect_same(stepped, once, file, ("steps of " + std::to_string(step)).c_str());
  }
}

// Between steps another station deletes the contact counted last and the one
// after it, changes one not yet counted and adds one: the count goes on from
// the next number there is and takes in what is there when it gets to it.
TEST_P(WorkedCount, OtherStationsWriteBetweenSteps) {
  qlogtest::Scenario sc;
  qlogtest::write_contacts(log_of(20));
  data::reset_state();
  WorkedIndex stepped;
  std::string error;
  ASSERT_EQ(stepped.count_step(file, 8, error), WorkedIndex::Step::More) << error;
  ASSERT_EQ(stepped.last_number(), 8);
  {
    qso::ContactLog other;
    ASSERT_TRUE(other.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
    ContactRecord probe{}, rec;
    for (int32_t no : {8, 9}) {
      probe.contactno = no;
      ASSERT_TRUE(other.equal(qso::Key::Number, probe, rec).ok());
      ASSERT_TRUE(other.remove().ok());
    }
    probe.contactno = 15;
    ASSERT_TRUE(other.equal(qso::Key::Number, probe, rec).ok());
    std::memcpy(rec.callsign, "VK2ABC   ", 9);
    ASSERT_TRUE(other.update(rec).ok());
    ASSERT_TRUE(other.insert(contact(21, "ZL1ABC", 14.074f, "FT8")).ok());
  }
  count_all(stepped, file, 8);
  // 8 was counted before it went; 9 never was.
  EXPECT_EQ(stepped.contacts(), 20);
  WorkedIndex after;
  ASSERT_TRUE(after.catch_up(file, error)) << error;
  EXPECT_EQ(after.contacts(), 19);
  cty::Location at;
  for (const char* call : {"VK2XX", "ZL1XX"}) {
    ASSERT_TRUE(file.locate(call, at));
    EXPECT_FALSE(stepped.verdict(awards::entity_slot(at), -1, -1, false).new_one) << call;
  }
}

// No log yet: nothing worked, and the log made later is read.
TEST_P(WorkedCount, NoLogYetThenOne) {
  qlogtest::Scenario sc;
  WorkedIndex w;
  std::string error;
  EXPECT_EQ(w.count_step(file, 10, error), WorkedIndex::Step::Done) << error;
  EXPECT_EQ(w.contacts(), 0);
  qlogtest::write_contacts(log_of(3));
  data::reset_state();
  ASSERT_TRUE(w.catch_up(file, error)) << error;
  EXPECT_EQ(w.contacts(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, WorkedCount, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
