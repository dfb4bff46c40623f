// SPDX-License-Identifier: MIT
// The kept-fields window of logedit, run whole on the scripted terminal, on
// both back ends: what it shows, what it refuses, and what the log then holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "framework/screen/window.h"
#include "programs/logedit/kept_window.h"
#include "programs/logedit/logedit.h"
#include "qso/contact.h"
#include "qso/contact_log.h"
#include "qso/kept.h"
#include "recmgr/recmgr.h"
#include "tests/support/backends.h"
#include "tests/support/contacts.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/screen_text.h"

namespace {

namespace ks = platform::ks;
using qlogtest::at;
using qlogtest::message;

// The window's places on the screen (rows and columns from 1).
constexpr int kFirstRow = 7, kRows = 10, kNameCol = 5, kValueCol = 28, kValueWidth = 49;

void fix_clock(qlogtest::Scenario& sc) { qlogtest::fix_clock(sc, 126, 11, 20, 9); }

qso::ContactRecord contact(int32_t no, const char* call) {
  return qlogtest::contact({.no = no, .date = "261220", .call = call, .begin = 1200, .end = 1210,
                            .his = 599, .my = 579, .freq = 7.040f, .emission = "CW",
                            .power = 100, .comment1 = call, .sent = 'N', .got = 'N'});
}

// Each contact of the log with its kept fields, read with ContactLog.
std::vector<std::pair<std::string, std::string>> log_kept() {
  recmgr::reset_state();
  std::vector<std::pair<std::string, std::string>> out;
  qso::ContactLog log;
  if (!log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok()) return out;
  qso::ContactRecord r{};
  std::string kept;
  for (auto st = log.first(qso::Key::Number, r, kept); st.ok(); st = log.next(r, kept)) {
    std::string call(r.callsign, sizeof r.callsign);
    call.resize(call.find('\0') == std::string::npos ? call.size() : call.find('\0'));
    out.emplace_back(call, kept);
  }
  recmgr::reset_state();
  return out;
}

void seed(const std::vector<qso::ContactRecord>& list, const std::vector<std::string>& kept) {
  qlogtest::write_contacts(list);
  data::reset_state();
  recmgr::reset_state();
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_NO_FATAL_FAILURE(qlogtest::keep(list[i].contactno, kept[i]));
}

// The call sign key, exact match; the dialog opens on the key chosen last.
void pick_call(platform::ScriptedTerminal& t, bool first = true) {
  if (first) t.keys({ks::Down, ks::Down});
  t.key(ks::Enter).key(ks::chr('e'));
}

// The fields of a contact up to comment 2, where the walk then waits.
void type_fields(platform::ScriptedTerminal& t, const char* call) {
  t.type("12/20/26").key(ks::Enter).type("1200").key(ks::Enter);
  t.type(call).key(ks::Enter).type("7.04").key(ks::Enter);
  t.type("599").key(ks::Enter).type("599").key(ks::Enter);
  t.type("SSB").key(ks::Enter).type("1210").key(ks::Enter).type("10").key(ks::Enter);
  t.type("n").key(ks::Enter).type("n").key(ks::Enter).type(call).key(ks::Enter);
}

// A new field typed into the window: Ins, its name, its value.
void add_field(platform::ScriptedTerminal& t, const char* name, const char* value) {
  t.key(ks::Ins).type(name).key(ks::Enter).type(value).key(ks::Enter);
}

std::string row_name(qlogtest::Scenario& sc, int line) {
  return at(sc, kFirstRow + line, kNameCol, 22);
}
std::string row_value(qlogtest::Scenario& sc, int line) {
  return at(sc, kFirstRow + line, kValueCol, kValueWidth);
}
std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

using LogeditKept = qlogtest::BackendTest;

// ADD with two fields typed in the window (a name refused on the way),
// INQUIRE shows them, CHANGE changes one and removes the other, CHANGE
// answered NO and ADD given up drop what the window had.
TEST_P(LogeditKept, AddedChangedAndRemovedWithTheContact) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  auto& t = sc.term;
  std::vector<std::string> refused;
  t.key(ks::chr('a'));
  t.then([&] { EXPECT_NE(at(sc, 24, 1, 80).find("F2 Fields"), std::string::npos); });
  // The window opens from within a field, which goes on as typed.
  t.type("12/20/26").key(ks::Enter).type("1200").key(ks::Enter).type("DL1A").key(ks::F2);
  t.then([&] {
    EXPECT_NE(at(sc, 5, 1, 80).find("Kept Fields"), std::string::npos);
    EXPECT_NE(at(sc, 24, 1, 80).find("FIELDS"), std::string::npos);
    EXPECT_EQ(at(sc, kFirstRow, kNameCol, 28), "No kept fields: Ins adds one");
  });
  add_field(t, "gridsquare", "JO62");
  add_field(t, " name ", "Hans");
  t.then([&] {
    EXPECT_EQ(row_name(sc, 0), padded("GRIDSQUARE", 22));
    EXPECT_EQ(row_value(sc, 0), padded("JO62", kValueWidth));
    EXPECT_EQ(row_name(sc, 1), padded("NAME", 22));
    EXPECT_EQ(row_value(sc, 1), padded("Hans", kValueWidth));
  });
  // Names refused, each said, then given up with Esc.
  for (const char* bad : {"GRID-SQ", "call", "qso_date", "BAND"}) {
    t.key(ks::Ins).type(bad).key(ks::Enter);
    t.then([&] { refused.push_back(message(sc)); });
    t.key(ks::Enter).key(ks::Esc);
  }
  t.key(ks::Esc);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "DL1A_____"); });
  t.type("BC").key(ks::Enter).type("7.04").key(ks::Enter);
  t.type("599").key(ks::Enter).type("599").key(ks::Enter);
  t.type("SSB").key(ks::Enter).type("1210").key(ks::Enter).type("10").key(ks::Enter);
  t.type("n").key(ks::Enter).type("n").key(ks::Enter).type("DL1ABC").key(ks::Enter);
  t.key(ks::Enter);
  // The next contact starts without them; given up, its fields go with it.
  t.key(ks::Enter).key(ks::F2);
  t.then([&] { EXPECT_EQ(at(sc, kFirstRow, kNameCol, 14), "No kept fields"); });
  add_field(t, "QTH", "Bonn");
  t.keys({ks::Esc, ks::Esc});  // the window, then ADD
  t.key(ks::chr('a'));
  type_fields(t, "K1ABC");
  t.key(ks::Enter).key(ks::Esc);

  // INQUIRE shows them.
  t.key(ks::chr('i'));
  pick_call(t);
  t.type("DL1ABC").key(ks::Enter).key(ks::F2);
  t.then([&] {
    EXPECT_NE(at(sc, 24, 1, 80).find("Scroll"), std::string::npos);
    EXPECT_EQ(row_name(sc, 0), padded("GRIDSQUARE", 22));
    EXPECT_EQ(row_value(sc, 1), padded("Hans", kValueWidth));
    // ADD gave it its entity, zones and continent after those typed.
    EXPECT_EQ(row_name(sc, 2), padded("DXCC", 22));
  });
  t.keys({ks::Esc, ks::Esc});

  // CHANGE: NAME changed, GRIDSQUARE removed, written.
  t.key(ks::chr('c'));
  pick_call(t, false);
  t.type("DL1ABC").key(ks::Enter).key(ks::F2);
  t.key(ks::Down).key(ks::Enter).key(ks::Down).type("Johann").key(ks::Enter);
  t.key(ks::Up).key(ks::Del);
  t.then([&] {
    EXPECT_EQ(row_name(sc, 0), padded("NAME", 22));
    EXPECT_EQ(row_value(sc, 0), padded("Johann", kValueWidth));
  });
  t.key(ks::Esc).key(ks::Esc).key(ks::Enter);
  // CHANGE again, a field added, answered NO: the log keeps what it had.
  t.type("DL1ABC").key(ks::Enter).key(ks::F2);
  add_field(t, "QTH", "Berlin");
  t.key(ks::Esc).key(ks::Esc).key(ks::chr('n'));
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);

  ASSERT_EQ(refused.size(), 4u);
  EXPECT_NE(refused[0].find("GRID-SQ is No ADIF Name"), std::string::npos) << refused[0];
  EXPECT_NE(refused[1].find("CALL is the Form's Call Sign Field"), std::string::npos) << refused[1];
  EXPECT_NE(refused[2].find("QSO_DATE is the Form's Date (MM/DD/YY) Field"), std::string::npos)
      << refused[2];
  EXPECT_NE(refused[3].find("BAND is the Form's Frequency (MHZ) Field"), std::string::npos)
      << refused[3];
  auto log = log_kept();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].first, "DL1ABC");
  EXPECT_EQ(log[0].second.rfind("<NAME:6>Johann<DXCC:3>230<COUNTRY:", 0), 0u) << log[0].second;
  EXPECT_EQ(log[1].first, "K1ABC");
  std::string dxcc;
  EXPECT_TRUE(qso::kept_field(log[1].second, "DXCC", dxcc)) << log[1].second;
  EXPECT_EQ(dxcc, "291");
  EXPECT_EQ(log[1].second.find("QTH"), std::string::npos) << log[1].second;
}

// More fields than the window holds scroll; a long value scrolls in the
// line editor, and one left as it was keeps its own bytes (a line end).
TEST_P(LogeditKept, ManyFieldsAndLongValuesScroll) {
  std::string kept, long_value;
  for (int i = 0; i < 120; ++i) long_value += static_cast<char>('A' + i % 26);
  for (int i = 1; i <= 14; ++i) {
    std::string name = "APP_TEST_" + std::to_string(i);
    std::string value = i == 2 ? long_value : i == 3 ? "line\r\nend" : "v" + std::to_string(i);
    kept += "<" + name + ":" + std::to_string(value.size()) + ">" + value;
  }
  qlogtest::Scenario sc;
  seed({contact(1, "W1AW")}, {kept});
  auto& t = sc.term;
  t.key(ks::chr('c'));
  pick_call(t);
  t.type("W1AW").key(ks::Enter).key(ks::F2);
  t.then([&] {
    EXPECT_NE(at(sc, 5, 1, 80).find("1-10 of 14"), std::string::npos) << at(sc, 5, 1, 80);
    EXPECT_EQ(row_name(sc, 0), padded("APP_TEST_1", 22));
    EXPECT_EQ(row_value(sc, 1), long_value.substr(0, kValueWidth));
    EXPECT_EQ(row_value(sc, 2), padded("line end", kValueWidth));
    EXPECT_EQ(row_name(sc, 9), padded("APP_TEST_10", 22));
  });
  t.key(ks::End);
  t.then([&] {
    EXPECT_NE(at(sc, 5, 1, 80).find("5-14 of 14"), std::string::npos) << at(sc, 5, 1, 80);
    EXPECT_EQ(row_name(sc, 9), padded("APP_TEST_14", 22));
  });
  t.key(ks::PgUp).key(ks::Home);
  t.then([&] { EXPECT_EQ(row_name(sc, 0), padded("APP_TEST_1", 22)); });
  // The long value: its end in view, a character added there.
  t.key(ks::Down).key(ks::Enter).key(ks::End);
  t.then([&] {
    EXPECT_EQ(row_value(sc, 1), long_value.substr(120 - kValueWidth + 1) + "_");
  });
  t.type("!").key(ks::Enter);
  // The value with a line end opened and left as it was.
  t.key(ks::Down).key(ks::Enter).key(ks::Enter);
  t.key(ks::Esc).key(ks::Esc).key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  auto log = log_kept();
  ASSERT_EQ(log.size(), 1u);
  std::string want = kept;
  want.replace(want.find("<APP_TEST_2:120>"), 16, "<APP_TEST_2:121>");
  want.insert(want.find("<APP_TEST_3:"), "!");
  EXPECT_EQ(log[0].second, want);
}

INSTANTIATE_TEST_SUITE_P(Backends, LogeditKept, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// Fields offered at the top (a contest's exchange): in their order, ready
// to be typed into, the contact's own value before the one offered, and
// not kept when left empty.
TEST(KeptOffers, ComeFirstAndAreKeptOnlyWithAValue) {
  using logedit::KeptOffer;
  using logedit::KeptWindowMode;
  struct Case {
    const char* what;
    std::string kept;
    std::vector<KeptOffer> offered;
    KeptWindowMode mode;
    std::vector<platform::Keystroke> keys;
    const char* first_row;  // name and value as the window opens
    std::string want;
  } cases[] = {
      {"typed and as offered", "<NAME:3>Bob", {{"srx_string", ""}, {"STX_STRING", "001"}},
       KeptWindowMode::Edit, {ks::Enter, ks::chr('5'), ks::chr('9'), ks::Enter, ks::Esc},
       "SRX_STRING", "<NAME:3>Bob<SRX_STRING:2>59<STX_STRING:3>001"},
      {"left empty", "", {{"SRX_STRING", ""}}, KeptWindowMode::Edit, {ks::Esc}, "SRX_STRING", ""},
      {"an offered field taken goes to the next", "", {{"SRX_STRING", ""}, {"STX_STRING", "001"}},
       KeptWindowMode::Edit, {ks::Enter, ks::chr('5'), ks::Enter, ks::Enter, ks::End, ks::chr('2'), ks::Enter, ks::Esc},
       "SRX_STRING", "<SRX_STRING:1>5<STX_STRING:4>0012"},
      {"the contact's value wins", "<NAME:3>Bob<SRX_STRING:2>12", {{"SRX_STRING", "99"}},
       KeptWindowMode::Edit, {ks::Esc}, "SRX_STRING             12", "<NAME:3>Bob<SRX_STRING:2>12"},
      {"removed offer stays empty", "", {{"STX_STRING", "001"}}, KeptWindowMode::Edit,
       {ks::Del, ks::Esc}, "STX_STRING             001", ""},
      {"an edit given up", "<NAME:3>Bob", {}, KeptWindowMode::Edit,
       {ks::Enter, ks::chr('x'), ks::Esc, ks::Esc}, "NAME                   Bob", "<NAME:3>Bob"},
      {"looked at only", "<NAME:3>Bob", {{"QTH", "Bonn"}}, KeptWindowMode::View,
       {ks::Del, ks::Ins, ks::Esc}, "NAME                   Bob", "<NAME:3>Bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qlogtest::Scenario sc;
    std::string kept = c.kept;
    std::string first;
    sc.term.then([&] { first = at(sc, kFirstRow, kNameCol, 30); });
    for (const auto& k : c.keys) sc.term.key(k);
    bool changed = false;
    sc.run([&] {
      screen::open_window(1, 1, 24, 80);
      changed = logedit::kept_window(kept, c.offered, c.mode);
    });
    EXPECT_EQ(sc.term.keys_left(), 0u);
    EXPECT_EQ(first, padded(c.first_row, 30));
    EXPECT_EQ(kept, c.want);
    EXPECT_EQ(changed, c.want != c.kept);
  }
}

// A contest's exchange after the call: the offered fields in turn, the value
// filled in replaced by the first character typed, Enter on the last one
// closing the window by itself, Tab back, Esc keeping what was typed, F2
// on to the whole list.
TEST(ExchangeWindow, GoesThroughTheOfferedFieldsInTurn) {
  using logedit::KeptOffer;
  const std::vector<KeptOffer> wpx = {{"STX", "13"}, {"SRX", ""}};
  struct Case {
    const char* what;
    std::string kept;
    std::vector<platform::Keystroke> keys;
    std::string want;
  } cases[] = {
      {"taken as filled, the received typed", "", {ks::Enter, ks::chr('5'), ks::Enter}, "<STX:2>13<SRX:1>5"},
      {"typing replaces the value filled in", "", {ks::chr('7'), ks::Enter, ks::Enter}, "<STX:1>7"},
      {"an editing key first keeps it", "", {ks::End, ks::chr('4'), ks::Enter, ks::Enter}, "<STX:3>134"},
      {"Tab goes back keeping what was typed", "",
       {ks::Enter, ks::chr('5'), ks::Tab, ks::chr('9'), ks::Enter, ks::Enter}, "<STX:1>9<SRX:1>5"},
      {"Tab on the first stays there", "", {ks::Tab, ks::chr('2'), ks::Enter, ks::Enter}, "<STX:1>2"},
      {"Esc keeps what was typed", "", {ks::Enter, ks::chr('5'), ks::chr('9'), ks::Esc}, "<STX:2>13<SRX:2>59"},
      {"the contact's own value is edited", "<SRX:3>005", {ks::Enter, ks::chr('6'), ks::Enter}, "<SRX:1>6<STX:2>13"},
      {"F2 goes on to the whole list", "<NAME:3>Bob",
       {ks::F2, ks::End, ks::Del, ks::Esc}, "<STX:2>13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qlogtest::Scenario sc;
    std::string kept = c.kept;
    std::string title, first;
    sc.term.then([&] {
      title = at(sc, kFirstRow - 2, 5, 72);
      first = at(sc, kFirstRow, kNameCol, 30);
    });
    for (const auto& k : c.keys) sc.term.key(k);
    bool returned = false;
    sc.run([&] {
      screen::open_window(1, 1, 24, 80);
      logedit::exchange_window(kept, wpx, "CQ-WPX-CW", 8);
      returned = true;
    });
    EXPECT_TRUE(returned) << "the last key left the window";
    EXPECT_EQ(sc.term.keys_left(), 0u);
    EXPECT_NE(title.find(" Exchange CQ-WPX-CW "), std::string::npos) << title;
    EXPECT_EQ(first.substr(0, 3), "STX");
    EXPECT_EQ(kept, c.want);
  }
}

// The names a kept field may have.
TEST(KeptNames, OnlyAdifNamesTheRecordDoesNotHold) {
  struct Case {
    const char* name;
    const char* refused;  // nullptr: taken
  } cases[] = {
      {"GRIDSQUARE", nullptr},
      {"APP_N1MM_EXCHANGE1", nullptr},
      {"STATE", nullptr},
      {"COMMENT_INTL", nullptr},
      {"", "Type the Field's ADIF Name"},
      {"MY GRID", "MY GRID is No ADIF Name"},
      {"A:B", "A:B is No ADIF Name"},
      {"FREQ", "FREQ is the Form's Frequency (MHZ) Field"},
      {"TIME_OFF", "TIME_OFF is the Form's Ending Time (GMT) Field"},
      {"SUBMODE", "SUBMODE is the Form's Emission Type Field"},
      {"QSL_RCVD", "QSL_RCVD is the Form's Received QSL (Y/N) Field"},
      {"APP_QLOG_CONTACTNO", "APP_QLOG_CONTACTNO is the Form's Contact # Field"},
      {"QSO_DATE_OFF", "QSO_DATE_OFF is the Form's Ending Time (GMT) Field"},
      {"USERDEF", "USERDEF Holds the Definitions of User Fields"},
  };
  for (const Case& c : cases) {
    char why[96];
    const char* got = logedit::kept_name_refused(c.name, why, sizeof why);
    if (c.refused == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name << ": " << got;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_EQ(std::string(got).rfind(c.refused, 0), 0u) << c.name << ": " << got;
    }
  }
}

}  // namespace
