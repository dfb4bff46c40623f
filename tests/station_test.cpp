// SPDX-License-Identifier: MIT
// logedit's ADD at a station: the frequency and mode from the radio
// (QLOG_RIG), the date and times from the UTC clock (QLOG_AUTOTIME).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "platform/rig.h"
#include "qso/contact.h"
#include "programs/logedit/logedit.h"
#include "programs/logedit/station.h"
#include "tests/support/helpers.h"
#include "tests/support/rigctld.h"
#include "tests/support/scenario.h"
#include "tests/support/contacts.h"
#include "tests/support/screen_text.h"

namespace {

namespace ks = platform::ks;
using qso::ContactRecord;
using qlogtest::EnvVar;

using qlogtest::at;
using qlogtest::message;
using qlogtest::read_log;

// The scripted radio for one test.
struct UseRig {
  explicit UseRig(platform::Rig* r) { platform::install_rig(r); }
  ~UseRig() { platform::install_rig(nullptr); }
};

// Enter through the fields from the one the cursor is in to the end (the
// QSL fields want an answer). The last Enter stores the contact and starts
// the next one at once: before_last runs before it.
void enter_to_end(platform::ScriptedTerminal& t, int from_field, std::function<void()> before_last = {}) {
  for (int n = from_field; n <= 14; ++n) {
    if (n == 11 || n == 12) t.type("n");
    if (n == 14 && before_last) t.then(before_last);
    t.key(ks::Enter);
  }
}

TEST(StationRadio, EmissionOfEachMode) {
  struct {
    const char* mode;
    const char* emission;
  } cases[] = {{"USB", "SSB"}, {"LSB", "SSB"},   {"CW", "CW"},     {"CWR", "CW"},   {"AM", "AM"},
               {"FM", "FM"},   {"WFM", "FM"},    {"RTTY", "RTTY"}, {"RTTYR", "RTTY"},
               {"PKTUSB", nullptr}, {"PKTLSB", nullptr}, {"FT8", nullptr}, {"usb", nullptr}};
  for (const auto& c : cases) {
    const char* e = logedit::emission_of_mode(c.mode);
    if (c.emission)
      EXPECT_STREQ(e, c.emission) << c.mode;
    else
      EXPECT_EQ(e, nullptr) << c.mode;
  }
}

// The real rigctld with its dummy radio: ADD shows what rigctl set, the
// operator may overtype it, and a stopped rigctld is said once.
TEST(StationRadio, AddTakesFrequencyAndModeFromRigctld) {
  if (!qlogtest::Rigctld::installed()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  qlogtest::Rigctld rig;
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.set(14074000, "USB", 2400));
  EnvVar setting("QLOG_RIG", rig.address());
  qlogtest::Scenario sc;
  qlogtest::fix_clock(sc, 126, 11, 20, 9);
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.then([&] {
    // Nothing is taken before the operator starts the contact.
    EXPECT_EQ(at(sc, 5, 43, 18), "__________________");
    EXPECT_EQ(at(sc, 3, 43, 8), "________");   // no clock setting: the date is typed
  });
  t.type("1");
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 43, 18), "            14.074");
    EXPECT_EQ(at(sc, 7, 71, 4), "SSB ");
  });
  t.type("2/20/26").key(ks::Enter).type("1200").key(ks::Enter).type("W1AW").key(ks::Enter);
  enter_to_end(t, 5);
  // The radio moves to 40 m CW between two contacts: the next one has it.
  t.then([&] { ASSERT_TRUE(rig.set(7030000, "CWR", 500)); });
  t.type("12/20/26").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 43, 18), "             7.030");
    EXPECT_EQ(at(sc, 7, 71, 4), "CW  ");
  });
  // The operator types over the frequency: the whole value is replaced.
  t.type("1210").key(ks::Enter).type("K1ABC").key(ks::Enter).type("7.031").key(ks::Enter);
  enter_to_end(t, 6);
  t.then([&] { rig.stop(); });
  // No radio now: a note that stops nothing, and every key typed is kept.
  t.type("12/20/26");
  t.then([&] {
    EXPECT_NE(at(sc, 11, 1, 80).find("No answer from the radio (rigctld at " + rig.address() + ")"),
              std::string::npos)
        << at(sc, 11, 1, 80);
    EXPECT_EQ(message(sc).find("CR to Continue"), std::string::npos) << message(sc);
    EXPECT_EQ(at(sc, 5, 43, 18), "__________________");
  });
  t.key(ks::Enter).type("1220").key(ks::Enter).type("N2XYZ").key(ks::Enter);
  t.type("3.7").key(ks::Enter);
  enter_to_end(t, 6);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);

  auto log = read_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(float{log[0].frequency}, 14.074f);
  EXPECT_EQ(std::string(log[0].emission, 4), std::string("SSB\0", 4));
  EXPECT_EQ(float{log[1].frequency}, 7.031f);
  EXPECT_EQ(std::string(log[1].emission, 4), std::string("CW\0\0", 4));
  EXPECT_EQ(float{log[2].frequency}, 3.7f);
  EXPECT_EQ(std::string(log[2].emission, 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(log[2].callsign, 5), "N2XYZ");
  EXPECT_EQ(double{log[2].begtime}, 1220);
}

TEST(StationRadio, ScriptedRadioAnswers) {
  struct Case {
    const char* reply;
    const char* frequency;   // the field as shown
    const char* emission;
  } cases[] = {
      {"14074000\nPKTUSB\n3000\n", "            14.074", "____"},    // a data mode: the operator's
      {"get_freq:\nFrequency: 21074000\nRPRT 0\nget_mode:\nMode: LSB\nPassband: 2400\nRPRT 0\n",
       "            21.074", "SSB "},
      {"garbage\n%%%\nx\n", "__________________", "____"},          // ignored, and not said
      {"RPRT -11\nRPRT -11\n", "__________________", "____"},
  };
  for (const auto& c : cases) {
    platform::ScriptedRig rig;
    rig.reply = c.reply;
    UseRig use(&rig);
    EnvVar setting("QLOG_RIG", "shack:4532");
    qlogtest::Scenario sc;
    auto& t = sc.term;
    t.key(ks::chr('a')).key(ks::Enter);
    t.then([&] {
      EXPECT_EQ(at(sc, 5, 43, 18), c.frequency) << c.reply;
      EXPECT_EQ(at(sc, 7, 71, 4), c.emission) << c.reply;
      EXPECT_EQ(message(sc).find("No answer"), std::string::npos) << message(sc);
    });
    t.keys({ks::Esc, ks::Esc});
    sc.run([] { logedit::run(); });
    EXPECT_EQ(t.keys_left(), 0u) << c.reply;
    EXPECT_EQ(rig.asked, 1) << c.reply;
    EXPECT_EQ(rig.last_address, "shack:4532");
  }
}

// A radio away is said on a line that stops nothing, and asked again at the
// next contact: once back, its values are taken again.
TEST(StationRadio, RadioAwayIsAskedAgainAndUnsetIsNeverAsked) {
  platform::ScriptedRig rig;
  rig.answers = false;
  rig.reply = "7030000\nCW\n500\n";
  UseRig use(&rig);
  {
    EnvVar setting("QLOG_RIG", "127.0.0.1:4532");
    qlogtest::Scenario sc;
    auto& t = sc.term;
    t.key(ks::chr('a'));
    t.type("12/20/26");
    t.then([&] {
      EXPECT_NE(at(sc, 11, 1, 80).find("No answer from the radio"), std::string::npos) << at(sc, 11, 1, 80);
      EXPECT_EQ(at(sc, 3, 43, 8), "12/20/26");   // no key lost
    });
    t.key(ks::Enter).type("1200").key(ks::Enter).type("W1AW").key(ks::Enter);
    t.type("14.2").key(ks::Enter);
    enter_to_end(t, 6, [&] { rig.answers = true; });
    t.key(ks::Enter);
    t.then([&] {
      EXPECT_EQ(at(sc, 11, 1, 80).find("No answer"), std::string::npos) << at(sc, 11, 1, 80);
      EXPECT_EQ(at(sc, 5, 43, 18), "             7.030");
      EXPECT_EQ(rig.asked, 2);
    });
    t.keys({ks::Esc, ks::Esc});
    sc.run([] { logedit::run(); });
    EXPECT_EQ(t.keys_left(), 0u);
    EXPECT_EQ(rig.asked, 2);
  }
  rig.asked = 0;
  EnvVar unset("QLOG_RIG", std::nullopt);
  qlogtest::Scenario sc;
  sc.term.keys({ks::chr('a'), ks::Enter, ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(rig.asked, 0);
}

// --- the UTC clock ---------------------------------------------------------

struct ClockCase {
  const char* name;
  int year, mon, mday, hour, min;   // the local clock (struct tm fields)
  long utc_offset;                  // seconds local is ahead of UTC
  const char* date_shown;           // UTC
  const char* begin_shown;
  const char* stored_date;
};

// The walk reaches the ending time 35 minutes later.
TEST(StationClock, DateAndTimesAreUtcAcrossMidnights) {
  const ClockCase cases[] = {
      // Berlin just after local midnight: UTC is still the day before.
      {"local date changed", 126, 11, 21, 0, 30, 3600, "12/20/26", "2330", "261220"},
      // New York in the evening: UTC has passed midnight.
      {"UTC date changed", 126, 11, 20, 19, 30, -5 * 3600, "12/21/26", "0030", "261221"},
      // UTC itself, a minute before midnight at the turn of the year.
      {"UTC year end", 126, 11, 31, 23, 59, 0, "12/31/26", "2359", "261231"},
  };
  for (const auto& c : cases) {
    EnvVar setting("QLOG_AUTOTIME", "utc");
    qlogtest::Scenario sc;
    qlogtest::fix_clock(sc, c.year, c.mon, c.mday, c.hour);
    sc.os.clock.tm_min = c.min;
    sc.os.utc_offset = c.utc_offset;
    auto& t = sc.term;
    // The first key starts the contact; date and begin time kept.
    t.key(ks::chr('a')).key(ks::Enter).key(ks::Enter);
    t.then([&] {
      EXPECT_EQ(at(sc, 3, 43, 8), c.date_shown) << c.name;
      EXPECT_EQ(at(sc, 3, 71, 4), c.begin_shown) << c.name;
      EXPECT_EQ(at(sc, 9, 23, 4), "____") << c.name;
      sc.os.clock.tm_min += 35;   // normalised by the clock
    });
    t.type("W1AW").key(ks::Enter).type("14.2").key(ks::Enter);
    t.type("59").key(ks::Enter).type("59").key(ks::Enter).type("SSB").key(ks::Enter);
    t.then([&] {
      EXPECT_EQ(at(sc, 3, 43, 8), c.date_shown) << c.name;   // the date stays the contact's
    });
    t.then([&] { EXPECT_EQ(at(sc, 9, 23, 4), "____") << c.name; });
    t.key(ks::Enter);   // the ending time is taken when the contact is written
    enter_to_end(t, 10);
    t.keys({ks::Esc, ks::Esc});
    sc.run([] { logedit::run(); });
    EXPECT_EQ(t.keys_left(), 0u) << c.name;

    auto log = read_log();
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(std::string(log[0].xdate, 6), c.stored_date) << c.name;
    double begin = atoi(c.begin_shown);
    EXPECT_EQ(double{log[0].begtime}, begin) << c.name;
    int end_minutes = (static_cast<int>(begin) / 100 * 60 + static_cast<int>(begin) % 100 + 35) % 1440;
    EXPECT_EQ(double{log[0].endtime}, end_minutes / 60 * 100 + end_minutes % 60) << c.name;
  }
}

TEST(StationClock, TypedValuesAreKept) {
  EnvVar setting("QLOG_AUTOTIME", "utc");
  qlogtest::Scenario sc;
  qlogtest::fix_clock(sc, 126, 11, 20, 14);
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.then([&] { EXPECT_EQ(at(sc, 3, 71, 4), "____"); });
  t.type("12/19/26").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 3, 71, 4), "1400"); });
  t.type("1355").key(ks::Enter);
  t.type("W1AW").key(ks::Enter);
  for (int n = 5; n <= 8; ++n) t.key(ks::Enter);
  t.type("1358").key(ks::Enter);
  // Back to the ending time: it holds what was typed.
  t.key(ks::Tab);
  t.then([&] { EXPECT_EQ(at(sc, 9, 23, 4), "1358"); });
  enter_to_end(t, 9);
  // The next contact starts from the clock again.
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 3, 43, 8), "12/20/26"); });
  t.keys({ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(std::string(log[0].xdate, 6), "261219");
  EXPECT_EQ(double{log[0].begtime}, 1355);
  EXPECT_EQ(double{log[0].endtime}, 1358);
}

// A contact written at 23:59:40 on the last day of the year, the next one
// started at 00:00:20: the second has the new year's date and 0000, taken at
// its first key, and its ending time when it is written; an ending time
// cleared by the operator is the clock's too.
TEST(StationClock, TheContactStartsAtItsFirstKeyAcrossMidnight) {
  EnvVar setting("QLOG_AUTOTIME", "utc");
  qlogtest::Scenario sc;
  qlogtest::fix_clock(sc, 126, 11, 31, 23);
  sc.os.clock.tm_min = 59;
  sc.os.clock.tm_sec = 30;
  auto& t = sc.term;
  t.key(ks::chr('a')).key(ks::Enter).key(ks::Enter).type("W1AW").key(ks::Enter);
  enter_to_end(t, 5, [&] { sc.os.clock.tm_sec = 40; });
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 43, 8), "________");   // a fresh form takes nothing yet
    sc.os.clock.tm_sec = 80;                   // 00:00:20 on 01/01/27
  });
  t.key(ks::Enter).key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 43, 8), "01/01/27");
    EXPECT_EQ(at(sc, 3, 71, 4), "0000");
  });
  t.type("K1ABC").key(ks::Enter);
  for (int n = 5; n <= 8; ++n) t.key(ks::Enter);
  t.type("0001").key(ks::Enter).key(ks::Tab).key(ks::Down).key(ks::Enter);   // typed, then cleared
  enter_to_end(t, 10, [&] { sc.os.clock.tm_sec = 200; });                   // written at 00:02:20
  t.keys({ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(std::string(log[0].xdate, 6), "261231");
  EXPECT_EQ(double{log[0].begtime}, 2359);
  EXPECT_EQ(double{log[0].endtime}, 2359);
  EXPECT_EQ(std::string(log[1].xdate, 6), "270101");
  EXPECT_EQ(double{log[1].begtime}, 0);
  EXPECT_EQ(double{log[1].endtime}, 2);
}

// Values the station filled in are replaced whole by the first key typed;
// an editing key first keeps them to be edited.
TEST(StationFilled, TheFirstKeyTypedReplacesAFilledValue) {
  EnvVar clock_setting("QLOG_AUTOTIME", "utc");
  platform::ScriptedRig rig;
  rig.reply = "14025500\nUSB\n2400\n";
  UseRig use(&rig);
  EnvVar rig_setting("QLOG_RIG", "shack:4532");
  qlogtest::Scenario sc;
  qlogtest::fix_clock(sc, 127, 0, 1, 12);
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.type("DL1ABC").key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("Please enter the date"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.key(ks::Down).type("01/02/27").key(ks::Enter);
  t.key(ks::End).type("5").key(ks::Enter);   // 1200 edited in place: 1205
  t.type("W1AW").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 43, 18), "14.0255___________"); });
  t.type("7.03").key(ks::Enter);
  t.key(ks::Enter).key(ks::Enter);
  t.type("CW").key(ks::Enter);
  enter_to_end(t, 9);
  t.keys({ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(std::string(log[0].xdate, 6), "270102");
  EXPECT_EQ(double{log[0].begtime}, 1205);
  EXPECT_EQ(float{log[0].frequency}, 7.03f);
  EXPECT_EQ(std::string(log[0].emission, 4), std::string("CW\0\0", 4));
}

// --- calls worked before ---------------------------------------------------

ContactRecord worked(int32_t no, const char* date, const char* call, double begin, float mhz, const char* em) {
  ContactRecord r{};
  memcpy(r.xdate, date, 6);
  r.contactno = no;
  memcpy(r.callsign, call, strlen(call));
  r.begtime = begin;
  r.frequency = mhz;
  memcpy(r.emission, em, strlen(em));
  return r;
}

std::string worked_rows(qlogtest::Scenario& sc) {
  std::string all;
  for (int row = 19; row <= 22; ++row) {
    std::string line = at(sc, row, 1, 80);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    all += line + "\n";
  }
  return all;
}

class StationWorked : public qlogtest::BackendTest {};

TEST_P(StationWorked, CountNewestThreeAndDupe) {
  qlogtest::Scenario sc;
  qlogtest::write_contacts({worked(1, "261101", "W1AW", 900, 14.074f, "FT8"),
                            worked(2, "261219", "K1ABC", 1000, 7.040f, "CW"),
                            worked(3, "261210", "W1AW", 1100, 7.030f, "CW"),
                            worked(4, "261219", "W1AW", 1130, 3.573f, "FT8"),
                            worked(5, "261220", "W1AW", 1200, 14.074f, "SSB")});
  data::reset_state();
  const std::string blank = "\n\n\n\n";
  const std::string w1aw =
      "   Worked before: 4\n"
      "     12/20/26  1200          14.074 MHz  SSB\n"
      "     12/19/26  1130           3.573 MHz  FT8\n"
      "     12/10/26  1100           7.030 MHz  CW\n";
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.then([&] { EXPECT_EQ(worked_rows(sc), blank); });
  t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter);
  t.type("W1AW").key(ks::Enter);
  t.then([&] { EXPECT_EQ(worked_rows(sc), w1aw); });   // no band yet: no DUPE
  t.type("7.031").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "    "); });   // 40 m, but not on this date
  t.key(ks::Tab).type("14.2").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 19, 27, 4), "DUPE");
    EXPECT_EQ(sc.term.attr(18, 26), 0x6F);
  });
  enter_to_end(t, 6);
  // The next contact: the rows are cleared; a new call shows nothing.
  t.then([&] { EXPECT_EQ(worked_rows(sc), blank); });
  t.type("12/20/26").key(ks::Enter).type("1310").key(ks::Enter).type("N0NEW").key(ks::Enter);
  t.then([&] { EXPECT_EQ(worked_rows(sc), blank); });
  t.key(ks::Tab).type("K1ABC").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(worked_rows(sc), "   Worked before: 1\n     12/19/26  1000           7.040 MHz  CW\n\n\n");
  });
  // Esc leaves the walk and the rows with it.
  t.key(ks::Esc);
  t.then([&] { EXPECT_EQ(worked_rows(sc), blank); });
  t.key(ks::Esc);
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(std::string(log[5].callsign, 4), "W1AW");   // a dupe is shown, not refused
}

// One station in its portable forms across the years: the count takes them
// all (and says how many had the form typed), the newest three are by date
// and time whatever their numbers, another form is named, and DUPE is the
// same band and mode group on the same date.
TEST_P(StationWorked, PortableFormsNewestByDateAndDupeByBandAndModeGroup) {
  qlogtest::Scenario sc;
  qlogtest::write_contacts({worked(1, "250601", "W1AW", 900, 14.074f, "FT8"),
                            worked(2, "081010", "W1AW", 1000, 7.040f, "CW"),
                            worked(3, "120305", "W1AW", 1100, 7.030f, "CW"),
                            worked(4, "190720", "W1AW/P", 1200, 14.2f, "SSB"),
                            worked(5, "210115", "VE3/W1AW", 1300, 21.3f, "SSB"),
                            worked(6, "261220", "W1AWX", 1400, 14.074f, "FT8"),
                            worked(7, "261220", "W1AW", 800, 14.074f, "FT8"),
                            worked(8, "891224", "W1AW", 1500, 3.5f, "CW")});
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.then([] {});   // idle: the index of prefixed forms is built
  t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter);
  t.type("W1AW").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(worked_rows(sc),
              "   Worked before: 7             5 as W1AW\n"
              "     12/20/26  0800          14.074 MHz  FT8\n"
              "     06/01/25  0900          14.074 MHz  FT8\n"
              "     01/15/21  1300          21.300 MHz  SSB   VE3/W1AW\n");
  });
  t.type("14.076").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "DUPE"); });   // 20 m today, mode not typed yet
  t.key(ks::Enter).key(ks::Enter).type("SSB").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "    "); });   // 20 m today, but FT8 is data
  t.key(ks::Tab).key(ks::Down).type("RTTY").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "DUPE"); });   // data again
  t.key(ks::Esc);
  // The prefixed form typed: the same station.
  t.key(ks::chr('a'));
  t.type("12/20/26").key(ks::Enter).type("1310").key(ks::Enter).type("VE3/W1AW").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(worked_rows(sc).substr(0, worked_rows(sc).find('\n')), "   Worked before: 7             1 as VE3/W1AW");
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

// DUPE's mode groups are the emission table's: digital voice is phone
// whichever submode, and image modes are no phone.
TEST_P(StationWorked, DupeModeGroupsAreTheEmissionTables) {
  qlogtest::Scenario sc;
  qlogtest::write_contacts({worked(1, "261220", "W1AW", 900, 14.2f, "DV")});
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter);
  t.type("W1AW").key(ks::Enter).type("14.210").key(ks::Enter).key(ks::Enter).key(ks::Enter);
  struct Case {
    const char* emission;
    bool dupe;
  };
  const Case cases[] = {{"C4FM", true}, {"SSB", true}, {"SSTV", false}, {"FT8", false}, {"DMR", true}};
  bool first = true;
  for (const Case& c : cases) {
    if (!first) t.key(ks::Tab).key(ks::Down);
    first = false;
    t.type(c.emission).key(ks::Enter);
    t.then([&sc, c] { EXPECT_EQ(at(sc, 19, 27, 4), c.dupe ? "DUPE" : "    ") << c.emission; });
  }
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

// Forms longer than 9 characters count, are named whole, and a prefixed
// one is found from the bare call through the index of forms.
TEST_P(StationWorked, LongFormsAreCountedAndNamedWhole) {
  qlogtest::Scenario sc;
  qlogtest::write_contacts({worked(1, "250601", "OK6DJ", 900, 14.074f, "FT8"),
                            worked(2, "260101", "HB0/OK6DJ/P", 1000, 7.040f, "CW"),
                            worked(3, "240301", "OK6DJ/P", 1100, 21.3f, "SSB"),
                            worked(4, "240301", "SV1/SV5FRI", 1100, 21.3f, "SSB")});
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.then([] {});  // idle: the index of prefixed forms is built
  t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter);
  t.type("HB0/OK6DJ/P").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(worked_rows(sc),
              "   Worked before: 3             1 as HB0/OK6DJ/P\n"
              "     01/01/26  1000           7.040 MHz  CW\n"
              "     06/01/25  0900          14.074 MHz  FT8   OK6DJ\n"
              "     03/01/24  1100          21.300 MHz  SSB   OK6DJ/P\n");
  });
  t.key(ks::Esc);
  t.key(ks::chr('a'));
  t.type("12/20/26").key(ks::Enter).type("1310").key(ks::Enter).type("OK6DJ").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(worked_rows(sc),
              "   Worked before: 3             1 as OK6DJ\n"
              "     01/01/26  1000           7.040 MHz  CW    HB0/OK6DJ/P\n"
              "     06/01/25  0900          14.074 MHz  FT8\n"
              "     03/01/24  1100          21.300 MHz  SSB   OK6DJ/P\n");
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(StationWorked, BaseCallOfPortableForms) {
  struct {
    const char* call;
    const char* base;
  } cases[] = {{"W1AW", "W1AW"},     {"W1AW/P", "W1AW"},   {"VE3/W1AW", "W1AW"}, {"DL/W1AW/P", "W1AW"},
               {"W1AW/MM", "W1AW"},  {"KH6/W1AW", "W1AW"}, {"3D2/K1A", "K1A"},   {"W1AW/QRP", "W1AW"},
               {"G/DL1ABC", "DL1ABC"}, {"ABC", "ABC"}};
  for (const auto& c : cases) EXPECT_EQ(logedit::base_call(c.call), c.base) << c.call;
}

INSTANTIATE_TEST_SUITE_P(Backends, StationWorked, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
