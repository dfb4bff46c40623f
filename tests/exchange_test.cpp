// SPDX-License-Identifier: MIT
// logedit's ADD in a contest (QLOG_CONTEST): the exchange offered in the
// kept-fields window after the call, the serial taken from the log when the
// contact starts, the exchange written with the contact, dupes by the
// contest's own rule among its own contacts, an unknown contest refused, a
// serial typed and the contact written when the log server was away.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "programs/logedit/exchange.h"
#include "programs/logedit/logedit.h"
#include "qso/contact_log.h"
#include "qso/kept.h"
#include "tests/support/backends.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/screen_text.h"

namespace {

namespace ks = platform::ks;
using qlogtest::at;
using qlogtest::EnvVar;
using qso::ContactRecord;

struct Worked {
  const char* date;
  const char* call;
  float mhz;
  const char* emission;
  std::string kept;
};

ContactRecord record(int32_t no, const Worked& w) {
  ContactRecord r{};
  r.contactno = no;
  memcpy(r.xdate, w.date, 6);
  memcpy(r.callsign, w.call, strlen(w.call));
  r.begtime = 1000 + no;
  r.frequency = w.mhz;
  memcpy(r.emission, w.emission, strlen(w.emission));
  return r;
}

// The log, each contact with its kept fields.
void write_log(const std::vector<Worked>& contacts) {
  int f = data::df_open(qso::kLogName, qso::kRecordLength, data::kCreateMissing, qso::kLogKeys);
  ASSERT_GE(f, 0);
  int32_t no = 1;
  for (const Worked& w : contacts) {
    ContactRecord r = record(no++, w);
    ASSERT_EQ(data::df_addrec(f, &r, w.kept), 0);
  }
  data::df_close(f);
  data::reset_state();
}

std::string kept(const std::string& id, const std::string& stx) {
  std::string k;
  qso::append_kept(k, "CONTEST_ID", id);
  if (!stx.empty()) qso::append_kept(k, "STX", stx);
  return k;
}

// Each contact's call and kept fields, by number.
std::vector<std::pair<std::string, std::string>> read_kept() {
  std::vector<std::pair<std::string, std::string>> out;
  qso::ContactLog log;
  EXPECT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
  ContactRecord r{};
  std::string k;
  for (qso::Status st = log.first(qso::Key::Number, r, k); st.ok(); st = log.next(r, k))
    out.push_back({std::string(r.callsign, strnlen(r.callsign, sizeof r.callsign)), k});
  return out;
}

// The screen row that holds text, trailing blanks cut; empty when none.
std::string row_with(qlogtest::Scenario& sc, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    std::string line = at(sc, row, 1, 80);
    if (line.find(text) == std::string::npos) continue;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  return "";
}

// From the frequency on: the reports, the emission, the rest to the end
// (the QSL fields want an answer). The last Enter writes the contact.
void rest_of_contact(platform::ScriptedTerminal& t, const char* mhz, const char* emission) {
  t.type(mhz).key(ks::Enter).type("599").key(ks::Enter).type("599").key(ks::Enter);
  t.type(emission).key(ks::Enter);
  for (int n = 9; n <= 14; ++n) {
    if (n == 11 || n == 12) t.type("n");
    t.key(ks::Enter);
  }
}

class Exchange : public qlogtest::BackendTest {};

// CQ WPX: the serial goes on from the highest sent in this contest (not in
// another one, not in last year's), is offered with the received serial to
// type, and is written with CONTEST_ID; a contact started and given up
// leaves a gap; the same band is a dupe whatever the mode.
TEST_P(Exchange, AddOffersTheExchangeNumbersTheSerialAndMarksADupe) {
  EnvVar contest("QLOG_CONTEST", "CQ-WPX-CW");
  EnvVar autotime("QLOG_AUTOTIME", "utc");
  qlogtest::Scenario sc;
  qlogtest::fix_clock(sc, 126, 11, 20, 12);
  sc.os.utc_offset = 0;
  write_log({{"261220", "W1AW", 14.025f, "CW", kept("CQ-WPX-CW", "12")},
             {"261220", "K1ABC", 7.030f, "CW", kept("ARRL-DX-CW", "40")},
             {"251219", "N0OLD", 14.025f, "CW", kept("CQ-WPX-CW", "900")}});
  auto& t = sc.term;
  t.key(ks::chr('a')).key(ks::Enter).key(ks::Enter);   // the first key starts the contact
  t.type("W1AW").key(ks::Enter);
  t.then([&] {
    EXPECT_NE(row_with(sc, "Exchange CQ-WPX-CW"), "");
    EXPECT_NE(row_with(sc, "STX").find(" 13"), std::string::npos) << row_with(sc, "STX");
    EXPECT_NE(row_with(sc, "SRX"), "");
    EXPECT_NE(at(sc, 24, 1, 80).find("CQ-WPX-CW"), std::string::npos) << "the legend names the contest";
  });
  // The serial as sent, the received one typed: Enter on the last field
  // goes on with the form.
  t.key(ks::Enter).type("005").key(ks::Enter);
  t.then([&] { EXPECT_EQ(row_with(sc, " Exchange CQ-WPX-CW "), ""); });
  t.type("14.200").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "DUPE"); });   // 20 m in this contest, another mode
  t.key(ks::Tab).type("21.030").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "    "); });
  // Back to the call and on again: the exchange was offered once; F2 brings
  // it back, and a value typed over replaces the one there.
  t.key(ks::Tab).key(ks::Tab).key(ks::Enter);
  t.then([&] { EXPECT_EQ(row_with(sc, " Exchange CQ-WPX-CW "), ""); });
  t.key(ks::F2);
  t.then([&] { EXPECT_NE(row_with(sc, "SRX").find(" 005"), std::string::npos) << row_with(sc, "SRX"); });
  t.key(ks::Enter).type("006").key(ks::Enter);
  t.then([&] { EXPECT_EQ(row_with(sc, " Exchange CQ-WPX-CW "), ""); });
  rest_of_contact(t, "14.030", "CW");
  // The next contact starts (serial 14) and is given up: a gap.
  t.key(ks::Enter).key(ks::Esc);
  t.key(ks::chr('a')).key(ks::Enter).key(ks::Enter).type("K1ABC").key(ks::Enter);
  t.then([&] { EXPECT_NE(row_with(sc, "STX").find(" 15"), std::string::npos) << row_with(sc, "STX"); });
  t.key(ks::Esc).type("7.030").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), "    "); });   // worked in another contest only
  t.key(ks::Tab);
  rest_of_contact(t, "7.030", "CW");
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_kept();
  ASSERT_EQ(log.size(), 5u);
  std::string v;
  EXPECT_EQ(log[3].first, "W1AW");
  EXPECT_TRUE(qso::kept_field(log[3].second, "CONTEST_ID", v) && v == "CQ-WPX-CW") << log[3].second;
  EXPECT_TRUE(qso::kept_field(log[3].second, "STX", v) && v == "13") << log[3].second;
  EXPECT_TRUE(qso::kept_field(log[3].second, "SRX", v) && v == "006") << log[3].second;
  EXPECT_EQ(log[4].first, "K1ABC");
  EXPECT_TRUE(qso::kept_field(log[4].second, "STX", v) && v == "15") << log[4].second;
  EXPECT_FALSE(qso::kept_field(log[4].second, "SRX", v)) << "an offer left empty is not kept";
}

using ExchangeServer = qlogtest::ServerTest;

// The log server is away as a contest contact starts: no serial can be
// taken, the note asks for it and the operator types it into the exchange;
// the contact cannot be written while the server is away, and nothing typed
// is lost: once it is back, the walk through the contact as typed writes it
// with the serial typed and the received exchange. The serials taken after
// go on from the log's highest, and from one typed above them.
TEST_F(ExchangeServer, ASerialNotTakenIsTypedAndTheContactWrittenOnceTheServerIsBack) {
  qlogtest::ServerGate gate;
  ASSERT_TRUE(gate.ok());
  EnvVar through_gate("QLOG_SERVER", gate.conninfo());
  EnvVar contest("QLOG_CONTEST", "CQ-WPX-CW");
  EnvVar autotime("QLOG_AUTOTIME", "utc");
  qlogtest::Scenario sc;
  qlogtest::fix_clock(sc, 126, 11, 20, 12);
  sc.os.utc_offset = 0;
  write_log({{"261220", "W1AW", 14.025f, "CW", kept("CQ-WPX-CW", "12")}});
  auto& t = sc.term;
  const std::string away = "Log Server Not Reached (Status 20) - Nothing Changed, Try Again";
  auto stx_shows = [&](const char* serial) {
    t.then([&sc, serial] {
      // The field being typed into fills its empty cells with '_'.
      const std::string row = row_with(sc, "STX");
      const size_t at_value = row.find(std::string(" ") + serial);
      const size_t after = at_value + 1 + std::strlen(serial);
      EXPECT_TRUE(at_value != std::string::npos && after < row.size() && (row[after] == '_' || row[after] == ' '))
          << "serial " << serial << ": " << row;
    });
  };
  // From the mode menu: the server goes, the contact starts, the serial is
  // typed; the write fails, the server comes back, the walk writes it.
  auto typed_while_away = [&](const char* call, const char* serial) {
    t.key(ks::chr('a'));
    t.then([&] { gate.shut(); });
    t.key(ks::Enter);   // the first key starts the contact
    t.then([&] {
      const std::string note = row_with(sc, "Type the serial you send");
      EXPECT_NE(note.find("none taken (the log server cannot be reached)"), std::string::npos) << note;
    });
    t.key(ks::Enter).type(call).key(ks::Enter);
    t.then([&] {
      EXPECT_NE(row_with(sc, " Exchange CQ-WPX-CW "), "");
      const std::string stx = row_with(sc, "STX");
      EXPECT_EQ(stx.find_first_of("0123456789"), std::string::npos) << "no serial filled in: " << stx;
    });
    t.type(serial).key(ks::Enter).type("005").key(ks::Enter);
    rest_of_contact(t, "14.030", "CW");
    t.then([&sc, &gate, &away, call] {
      EXPECT_NE(message(sc).find(away), std::string::npos) << message(sc);
      EXPECT_EQ(at(sc, 5, 15, 9).find(call), 0u) << "the contact stays on the form";
      gate.open();
    });
    // The message taken, the walk goes through the contact as typed; past
    // the call the exchange, offered once already, stays closed.
    t.key(ks::Enter).key(ks::Enter).key(ks::Enter).key(ks::Enter);
    t.then([&sc, call] {
      EXPECT_EQ(row_with(sc, " Exchange CQ-WPX-CW "), "");
      EXPECT_EQ(at(sc, 5, 15, 9).find(call), 0u);
    });
    for (int n = 4; n <= 13; ++n) t.key(ks::Enter);
    t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "_________") << "written, a fresh form"; });
  };
  // A serial typed below the log's highest: the next contact's serial
  // is read from the log once it is back (12 the highest). Given up.
  typed_while_away("DL1ABC", "5");
  t.key(ks::Enter).key(ks::Enter).type("K1ABC").key(ks::Enter);
  stx_shows("13");
  t.keys({ks::Esc, ks::Esc});
  // One typed above those taken: the next goes on after it.
  typed_while_away("G4XYZ", "77");
  t.key(ks::Enter).key(ks::Enter).type("K1ABC").key(ks::Enter);
  stx_shows("78");
  t.keys({ks::Esc, ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_kept();
  ASSERT_EQ(log.size(), 3u);
  const std::pair<const char*, const char*> written[] = {{"DL1ABC", "5"}, {"G4XYZ", "77"}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& [call, serial] = written[i];
    const auto& [got_call, got] = log[i + 1];
    EXPECT_EQ(got_call, call);
    std::string v;
    EXPECT_TRUE(qso::kept_field(got, "CONTEST_ID", v) && v == "CQ-WPX-CW") << got;
    EXPECT_TRUE(qso::kept_field(got, "STX", v) && v == serial) << got;
    EXPECT_TRUE(qso::kept_field(got, "SRX", v) && v == "005") << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Exchange, ::testing::ValuesIn(qlogtest::backends()),
                         [](const auto& info) { return info.param; });

// DUPE by each contest's rule, among that contest's own contacts of these
// days; a contact of another contest, or of last year's, is none.
TEST(ExchangeDupe, EachContestsRule) {
  struct Case {
    const char* what;
    const char* contest;
    Worked before;
    const char* mhz;
    const char* emission;
    bool dupe;
  } cases[] = {
      {"band: same band, other mode", "CQ-WPX-CW", {"261220", "W1AW", 14.025f, "CW", kept("CQ-WPX-CW", "1")},
       "14.200", "SSB", true},
      {"band: other band", "CQ-WPX-CW", {"261220", "W1AW", 14.025f, "CW", kept("CQ-WPX-CW", "1")},
       "7.030", "CW", false},
      {"band-mode: same band, other mode", "IARU-HF", {"261220", "W1AW", 14.025f, "CW", kept("IARU-HF", "")},
       "14.200", "SSB", false},
      {"band-mode: same band and mode", "IARU-HF", {"261220", "W1AW", 14.025f, "CW", kept("IARU-HF", "")},
       "14.030", "CW", true},
      {"once: another band and day of the contest", "ARRL-SS-CW",
       {"261219", "W1AW", 7.030f, "CW", kept("ARRL-SS-CW", "3")}, "14.030", "CW", true},
      {"another contest", "CQ-WPX-CW", {"261220", "W1AW", 14.025f, "CW", kept("ARRL-DX-CW", "")}, "14.030",
       "CW", false},
      {"a contact naming no contest", "CQ-WPX-CW", {"261220", "W1AW", 14.025f, "CW", ""}, "14.030", "CW", false},
      {"last year's contest", "CQ-WPX-CW", {"251220", "W1AW", 14.025f, "CW", kept("CQ-WPX-CW", "1")},
       "14.030", "CW", false},
  };
  for (const Case& c : cases) {
    EnvVar contest("QLOG_CONTEST", c.contest);
    EnvVar autotime("QLOG_AUTOTIME", "utc");
    qlogtest::Scenario sc;
    qlogtest::fix_clock(sc, 126, 11, 20, 12);
    sc.os.utc_offset = 0;
    write_log({c.before});
    auto& t = sc.term;
    t.key(ks::chr('a')).key(ks::Enter).key(ks::Enter).type("W1AW").key(ks::Enter).key(ks::Esc);
    t.type(c.mhz).key(ks::Enter).key(ks::Enter).key(ks::Enter).type(c.emission).key(ks::Enter);
    t.then([&] { EXPECT_EQ(at(sc, 19, 27, 4), c.dupe ? "DUPE" : "    ") << c.what; });
    t.keys({ks::Esc, ks::Esc});
    sc.run([] { logedit::run(); });
    EXPECT_EQ(t.keys_left(), 0u) << c.what;
  }
}

// A contest the table does not have: refused before the screen opens and
// before the log is touched.
TEST(ExchangeDupe, AnUnknownContestIsRefusedAtTheStart) {
  for (const char* how : {"setting", "option"}) {
    EnvVar contest("QLOG_CONTEST", std::strcmp(how, "setting") == 0 ? "CQ-XX" : "CQ-WPX-CW");
    qlogtest::Scenario sc;
    if (std::strcmp(how, "option") == 0) logedit::contest_option() = "NO-SUCH";
    auto end = sc.run([] { logedit::run(); });
    logedit::contest_option().clear();
    EXPECT_EQ(end.status, 2) << how;
    EXPECT_FALSE(end.exec) << how;
    EXPECT_FALSE(sc.exists("QLOG.DAT")) << how;
  }
}

}  // namespace
