// SPDX-License-Identifier: MIT
// logadif cty: a country file is checked, then installed whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <map>
#include <string>

#include "qso/contact_log.h"
#include "qso/kept.h"
#include "qso/log_export.h"
#include "recmgr/recmgr.h"
#include "tests/support/cli.h"
#include "tests/support/envvar.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

using qlogtest::logadif_run;

using qlogtest::read_text;
using qlogtest::write_text;

// Sets both the access and the modification time. The ASSERT in here ends only this helper, not
// the test that called it.
void age(const std::string& path, time_t when) {
  struct utimbuf t{when, when};
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

// Both source files are found from the source tree, and the tests work on copies, so the fixtures
// keep their own times and contents.
const std::string kExtract = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/cty/big-cty-extract.dat";
const std::string kFull = std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat";

TEST(LogadifCty, InstallsACheckedFileAndSaysWhatChanged) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar env("QLOG_CTY", std::nullopt);
  write_text(sc.path("extract.dat"), read_text(kExtract));
  // Dates extract.dat in September 2020. new.dat, written further down, keeps the current time,
  // and the last steps of the test count on extract.dat being the older of the two.
  age(sc.path("extract.dat"), 1600000000);
  auto r = logadif_run({"cty", sc.path("extract.dat")});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The installed file has to match its source byte for byte; it is copied, not rewritten from
  // parsed data.
  EXPECT_EQ(sc.read_file("cty.dat"), read_text(kExtract));
  EXPECT_NE(r.out.find("13 entities"), std::string::npos) << r.out;

  // A newer, bigger list: the new entities are named.
  write_text(sc.path("new.dat"), read_text(kFull));
  r = logadif_run({"cty", sc.path("new.dat")});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("new entity: United States of America"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("it replaces cty.dat"), std::string::npos) << r.out;
  EXPECT_EQ(sc.read_file("cty.dat"), read_text(kFull));

  // The same again: nothing to do.
  r = logadif_run({"cty", sc.path("new.dat")});
  EXPECT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("already"), std::string::npos) << r.out;

  // An older file only with --force.
  r = logadif_run({"cty", sc.path("extract.dat")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("older"), std::string::npos) << r.err;
  // The refusal comes before anything is replaced, so the full list from the second step is still
  // installed.
  EXPECT_EQ(sc.read_file("cty.dat"), read_text(kFull));
  r = logadif_run({"cty", "--force", sc.path("extract.dat")});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(sc.read_file("cty.dat"), read_text(kExtract));
}

TEST(LogadifCty, ADamagedFileIsRefusedWithItsLineAndNothingChanges) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar env("QLOG_CTY", std::nullopt);
  write_text(sc.path("cty.dat"), read_text(kExtract));
  std::string cut = read_text(kFull).substr(0, 5000);
  write_text(sc.path("cut.dat"), cut);
  auto r = logadif_run({"cty", sc.path("cut.dat")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("cut.dat:96: the file ends inside the prefix list of Algeria"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("left as it was"), std::string::npos);
  EXPECT_EQ(sc.read_file("cty.dat"), read_text(kExtract));
  // A command without a FILE and one naming a file that does not exist give the same status 2 as a
  // damaged list.
  EXPECT_EQ(logadif_run({"cty"}).rc, 2);
  EXPECT_EQ(logadif_run({"cty", sc.path("missing.dat")}).rc, 2);
  EXPECT_EQ(logadif_run({"cty", "--fast", sc.path("cut.dat")}).rc, 2);
  // No temporary file is left behind.
  struct stat st;
  // Both places are looked at: next to the installed file and next to the input.
  for (const char* name : {"cty.dat.tmp", "cut.dat.tmp"}) EXPECT_NE(stat(sc.path(name).c_str(), &st), 0);
}

// ---- The place each contact keeps ----

// An older country file, and a newer one that puts the 1 call area in
// zones 4 and 7.
const char kOldFile[] =
    "United States of America: 05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    K,N,W;\n"
    "Hawaii:                   31:  61:  OC:   21.12:   157.48:    10.0:  KH6:\n"
    "    KH6;\n";
// Differs from kOldFile only by W1(4)[7]. In this format round brackets override the CQ zone and
// square brackets the ITU zone, so a W1 call gets 4 and 7 in place of the entity's 5 and 8.
const char kNewFile[] =
    "United States of America: 05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    K,N,W,W1(4)[7];\n"
    "Hawaii:                   31:  61:  OC:   21.12:   157.48:    10.0:  KH6:\n"
    "    KH6;\n";

// Each contact tries one case: W1AW brings no place, W1ABC its own CQ zone, KH6AA its own entity
// number and country name, W1AW/MM is at sea and belongs to no entity, and W1XYZ is edited by hand
// later in the test.
const char kContacts[] =
    "<ADIF_VER:5>3.1.4 <EOH>\n"
    "<CALL:4>W1AW <QSO_DATE:8>20240105 <TIME_ON:4>1200 <FREQ:6>14.025 <MODE:2>CW <EOR>\n"
    "<CALL:5>W1ABC <QSO_DATE:8>20240105 <TIME_ON:4>1300 <FREQ:6>14.025 <MODE:2>CW <CQZ:1>4 <EOR>\n"
    "<CALL:5>KH6AA <QSO_DATE:8>20240105 <TIME_ON:4>1400 <FREQ:6>14.025 <MODE:2>CW <DXCC:3>110 "
    "<COUNTRY:6>Hawaii <EOR>\n"
    "<CALL:7>W1AW/MM <QSO_DATE:8>20240105 <TIME_ON:4>1500 <FREQ:6>14.025 <MODE:2>CW <EOR>\n"
    "<CALL:5>W1XYZ <QSO_DATE:8>20240105 <TIME_ON:4>1600 <FREQ:6>14.025 <MODE:2>CW <EOR>\n";

// Each contact's kept place fields, "NAME=value" joined by spaces, by call.
std::map<std::string, std::string> places() {
  // Keyed by call, so two contacts with one call would leave a single entry. The tests that use
  // this log each call once.
  std::map<std::string, std::string> out;
  qso::ContactLog log;
  EXPECT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
  qso::Status st = qso::read_batched(log, qso::Key::Number, [&](const qso::ContactRecord& rec, const std::string& kept) {
    std::string line;
    // The fixed order of names lets a whole place be compared as one string. A field that is not
    // kept is left out, so a contact without a place gives an empty string.
    for (const char* name : {"DXCC", "COUNTRY", "CQZ", "ITUZ", "CONT"}) {
      std::string v;
      if (qso::kept_field(kept, name, v)) line += (line.empty() ? "" : " ") + std::string(name) + "=" + v;
    }
    // The call is a fixed-width field and may fill it without a closing zero, so its length is
    // bounded by the field's size.
    out[std::string(rec.callsign, strnlen(rec.callsign, sizeof rec.callsign))] = line;
    return true;
  });
  EXPECT_TRUE(st.ok()) << st.describe();
  log.close();
  recmgr::reset_state();
  return out;
}

// Starts each test with the two country files and the contacts written and QLOG_CTY pointing at
// the old list. A test then changes the country file with country.set() and runs the program
// through run().
class LogadifPlaces : public qlogtest::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so without this check the rest
    // would run on for a skipped test.
    if (IsSkipped()) return;
    write_text(sc.path("old.dat"), kOldFile);
    write_text(sc.path("new.dat"), kNewFile);
    write_text(sc.path("in.adi"), kContacts);
    country.set(sc.path("old.dat"));
  }
  qlogtest::CliResult run(std::vector<std::string> args) {
    qlogtest::CliResult r = logadif_run(std::move(args));
    // Done after each command, so that the next one, or places(), begins without record manager
    // state from this run.
    recmgr::reset_state();
    return r;
  }
  qlogtest::Scenario sc;
  qlogtest::EnvVar country{"QLOG_CTY", std::nullopt};
};

TEST_P(LogadifPlaces, ImportFillsWhatTheFileLacksAndRecomputeChangesOnlyOurs) {
  auto r = run({"import", sc.path("in.adi")});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The name is in capitals when it comes from the country file. KH6AA below keeps "Hawaii" as its
  // ADIF record spelled it.
  const std::string usa = "DXCC=291 COUNTRY=UNITED STATES OF AMERICA ";
  std::map<std::string, std::string> want = {
      {"W1AW", usa + "CQZ=5 ITUZ=8 CONT=NA"},
      {"W1ABC", usa + "CQZ=4 ITUZ=8 CONT=NA"},            // the file's zone
      {"KH6AA", "DXCC=110 COUNTRY=Hawaii CQZ=31 ITUZ=61 CONT=OC"},  // the file's name
      {"W1AW/MM", ""},
      {"W1XYZ", usa + "CQZ=5 ITUZ=8 CONT=NA"},
  };
  EXPECT_EQ(places(), want);

  // The operator puts W1XYZ in ITU zone 9.
  {
    qso::ContactLog log;
    ASSERT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
    // The probe is zeroed first, so the key holds the call followed by zeros, as a stored call
    // does. The update then writes back the record as read, with only ITUZ changed among the kept
    // fields.
    qso::ContactRecord probe{}, rec;
    std::memcpy(probe.callsign, "W1XYZ", 5);
    std::string kept;
    ASSERT_TRUE(log.equal(qso::Key::Call, probe, rec, kept).ok());
    ASSERT_TRUE(log.update(rec, qso::with_kept(kept, "ITUZ", "9")).ok());
    log.close();
    recmgr::reset_state();
  }

  // The same file again: nothing to do.
  r = run({"recompute"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // W1XYZ now has ITU zone 9 where the old list says 8, and it must not count as a change.
  EXPECT_NE(r.out.find("5 contacts read, 0 changed (country file " + sc.path("old.dat") + ")"), std::string::npos)
      << r.out;

  country.set(sc.path("new.dat"));
  r = run({"recompute"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The three are W1AW, W1ABC and W1XYZ, which match the new W1 prefix. KH6AA has the same values
  // in both lists, and W1AW/MM still has none.
  EXPECT_NE(r.out.find("5 contacts read, 3 changed"), std::string::npos) << r.out;
  want["W1AW"] = usa + "CQZ=4 ITUZ=7 CONT=NA";
  // The CQ zone from the ADIF file was 4 already, so only the ITU zone moves, from 8 to 7.
  want["W1ABC"] = usa + "CQZ=4 ITUZ=7 CONT=NA";
  want["W1XYZ"] = usa + "CQZ=4 ITUZ=9 CONT=NA";  // the operator's zone stays
  EXPECT_EQ(places(), want);
  // A second pass over the same list must find nothing left to do.
  r = run({"recompute"});
  EXPECT_NE(r.out.find("5 contacts read, 0 changed"), std::string::npos) << r.out;

  // Words for what cannot be done.
  EXPECT_EQ(run({"recompute", "now"}).rc, 2);
  country.set(sc.path("missing.dat"));
  r = run({"recompute"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("missing.dat"), std::string::npos) << r.err;
}

// More contacts than a batch holds: every batch is stored, the count whole.
TEST_P(LogadifPlaces, RecomputeGoesThroughTheWholeLogBatchByBatch) {
  const int n = 2345;
  std::string text = "<ADIF_VER:5>3.1.4 <EOH>\n";
  for (int i = 0; i < n; ++i) {
    // Counts in base 26 through three letters: i = 2344 gives 3, 12 and 4, so W1DME. The calls
    // must differ because date, time and band are the same throughout, and a repeat would be
    // skipped as a duplicate.
    char call[8] = {'W', '1', char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26), 0};
    text += "<CALL:5>" + std::string(call) + " <QSO_DATE:8>20240105 <TIME_ON:4>1200 <FREQ:6>14.025 <MODE:2>CW <EOR>\n";
  }
  write_text(sc.path("many.adi"), text);
  auto r = run({"import", sc.path("many.adi")});
  ASSERT_EQ(r.rc, 0) << r.err;
  country.set(sc.path("new.dat"));
  r = run({"recompute"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("2345 contacts read, 2345 changed"), std::string::npos) << r.out;
  std::map<std::string, std::string> got = places();
  // With distinct calls the map has one entry per contact, so its size shows that none was lost.
  ASSERT_EQ(got.size(), size_t(n));
  for (const auto& [call, place] : got)
    ASSERT_EQ(place, "DXCC=291 COUNTRY=UNITED STATES OF AMERICA CQZ=4 ITUZ=7 CONT=NA") << call;
}

// Nothing is imported first, so there is no log for the command to open, and it must not pass for
// an empty one.
TEST_P(LogadifPlaces, RecomputeWithoutALogSaysSo) {
  auto r = run({"recompute"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("there is no log here"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, LogadifPlaces, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
