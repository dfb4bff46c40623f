// logedit's ADD at a station: the frequency and mode from the radio
// (QLOG_RIG), the date and times from the UTC clock (QLOG_AUTOTIME).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "platform/rig.h"
#include "programs/logbook/contact.h"
#include "programs/logedit/logedit.h"
#include "programs/logedit/station.h"
#include "tests/support/helpers.h"
#include "tests/support/rigctld.h"
#include "tests/support/scenario.h"
#include "tests/support/contacts.h"
#include "tests/support/screen_text.h"

namespace {

namespace ks = platform::ks;
using logbook::ContactRecord;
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
    EXPECT_EQ(at(sc, 5, 43, 18), "            14.074");
    EXPECT_EQ(at(sc, 7, 71, 4), "SSB ");
    EXPECT_EQ(at(sc, 3, 43, 8), "________");   // no clock setting: the date is typed
  });
  t.type("12/20/26").key(ks::Enter).type("1200").key(ks::Enter).type("W1AW").key(ks::Enter);
  // The radio moves to 40 m CW before the next contact.
  enter_to_end(t, 5, [&] { ASSERT_TRUE(rig.set(7030000, "CWR", 500)); });
  t.type("12/20/26").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 43, 18), "             7.030");
    EXPECT_EQ(at(sc, 7, 71, 4), "CW  ");
  });
  // The operator overtypes the frequency.
  t.type("1210").key(ks::Enter).type("K1ABC").key(ks::Enter).type("7.031").key(ks::Enter);
  enter_to_end(t, 6, [&] { rig.stop(); });
  // No radio now: said once, then a normal walk and no more asking.
  t.then([&] {
    EXPECT_NE(message(sc).find("No answer from the radio (rigctld at " + rig.address() + ")"), std::string::npos)
        << message(sc);
    EXPECT_EQ(at(sc, 5, 43, 18), "__________________");
  });
  t.key(ks::Enter);
  t.type("12/20/26").key(ks::Enter).type("1220").key(ks::Enter).type("N2XYZ").key(ks::Enter);
  t.type("3.7").key(ks::Enter);
  enter_to_end(t, 6);
  t.then([&] { EXPECT_EQ(message(sc).find("No answer"), std::string::npos) << message(sc); });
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
    t.key(ks::chr('a'));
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

TEST(StationRadio, SilentRadioIsSaidOnceAndUnsetIsNeverAsked) {
  platform::ScriptedRig rig;
  rig.answers = false;
  UseRig use(&rig);
  {
    EnvVar setting("QLOG_RIG", "127.0.0.1:4532");
    qlogtest::Scenario sc;
    auto& t = sc.term;
    t.key(ks::chr('a'));
    t.then([&] { EXPECT_NE(message(sc).find("No answer from the radio"), std::string::npos) << message(sc); });
    t.key(ks::Enter);
    t.key(ks::Esc);          // out of the walk, and ADD again
    t.key(ks::chr('a'));
    t.then([&] { EXPECT_EQ(message(sc).find("No answer"), std::string::npos) << message(sc); });
    t.keys({ks::Esc, ks::Esc});
    sc.run([] { logedit::run(); });
    EXPECT_EQ(t.keys_left(), 0u);
    EXPECT_EQ(rig.asked, 1);
  }
  rig.asked = 0;
  EnvVar unset("QLOG_RIG", std::nullopt);
  qlogtest::Scenario sc;
  sc.term.keys({ks::chr('a'), ks::Esc, ks::Esc});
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
    t.key(ks::chr('a'));
    t.then([&] {
      EXPECT_EQ(at(sc, 3, 43, 8), c.date_shown) << c.name;
      EXPECT_EQ(at(sc, 3, 71, 4), c.begin_shown) << c.name;
      EXPECT_EQ(at(sc, 9, 23, 4), "____") << c.name;
      sc.os.clock.tm_min += 35;   // normalised by the clock
    });
    t.key(ks::Enter).key(ks::Enter);   // date and begin time kept
    t.type("W1AW").key(ks::Enter).type("14.2").key(ks::Enter);
    t.type("59").key(ks::Enter).type("59").key(ks::Enter).type("SSB").key(ks::Enter);
    t.then([&] {
      EXPECT_EQ(at(sc, 3, 43, 8), c.date_shown) << c.name;   // the date stays the contact's
    });
    t.key(ks::Enter);   // the ending time as filled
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
  t.then([&] { EXPECT_EQ(at(sc, 3, 71, 4), "1400"); });
  t.type("12/19/26").key(ks::Enter).type("1355").key(ks::Enter);
  t.type("W1AW").key(ks::Enter);
  for (int n = 5; n <= 8; ++n) t.key(ks::Enter);
  t.type("1358").key(ks::Enter);
  // Back to the ending time: it holds what was typed.
  t.key(ks::Tab);
  t.then([&] { EXPECT_EQ(at(sc, 9, 23, 4), "1358"); });
  enter_to_end(t, 9);
  // The next contact starts from the clock again.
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

INSTANTIATE_TEST_SUITE_P(Backends, StationWorked, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
