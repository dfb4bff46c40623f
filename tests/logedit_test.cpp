// SPDX-License-Identifier: MIT
// Whole runs of logedit on the scripted terminal with a real log file.
#include "programs/logedit/logedit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/data/datafile.h"
#include "qso/contact.h"
#include "qso/adif_kept.h"
#include "qso/contact_log.h"
#include "recmgr/recmgr.h"
#include "tests/support/backends.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/stations.h"
#include "tests/support/contacts.h"
#include "tests/support/screen_text.h"

namespace {

namespace ks = platform::ks;
using qso::ContactRecord;

const uint8_t kColour[16] = {0x00, 0x03, 0x6F, 0x2F, 0x13, 0x0F, 0xEE, 0x0C,
                             0x9F, 0x0E, 0x1F, 0x2F, 0x3F, 0x4F, 0x5F, 0x6F};
const uint8_t kMono[16] = {0x00, 0x07, 0x70, 0x01, 0x87, 0x0F, 0xF0, 0x09,
                           0x8F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

// Sunday 20 December 2026.
void fix_clock(qlogtest::Scenario& sc) { qlogtest::fix_clock(sc, 126, 11, 20, 9); }

ContactRecord contact(int32_t no, const char* date, const char* call, double begtime = 1200) {
  return qlogtest::contact({.no = no, .date = date, .call = call, .begin = begtime,
                            .end = begtime + 10, .his = 599, .my = 579, .freq = 7.040f,
                            .emission = "CW", .power = 100, .comment1 = call, .sent = 'Y',
                            .got = 'N'});
}

// Writes the contacts into QLOG.DAT of the scenario's folder.
void seed(const std::vector<ContactRecord>& list) {
  qlogtest::write_contacts(list);
  data::reset_state();
}

using qlogtest::read_log;

std::vector<int32_t> numbers(const std::vector<ContactRecord>& list) {
  std::vector<int32_t> out;
  for (auto& r : list) out.push_back(int32_t{r.contactno});
  return out;
}

using qlogtest::at;
using qlogtest::message;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0;
};
// Cells the program never paints keep what the terminal held before (07h).
constexpr uint8_t kUntouched = 0xFF;

// The blank form as it must look, from the layout tables.
void paint_form(Cell screen[25][80], const uint8_t* table) {
  auto put = [&](int r, int c, int slot, uint8_t ch) { screen[r - 1][c - 1] = {ch, table[slot]}; };
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) screen[r - 1][c - 1] = {' ', kUntouched};
  auto box = [&](int top, int left, int bottom, int right) {
    for (int c = left; c <= right; ++c) put(top, c, 10, 0xCD), put(bottom, c, 10, 0xCD);
    for (int r = top; r <= bottom; ++r) put(r, left, 10, 0xBA), put(r, right, 10, 0xBA);
    put(top, left, 10, 0xC9);
    put(top, right, 10, 0xBB);
    put(bottom, left, 10, 0xC8);
    put(bottom, right, 10, 0xBC);
    for (int r = top + 1; r < bottom; ++r)
      for (int c = left + 1; c < right; ++c) put(r, c, 10, ' ');
  };
  box(2, 3, 10, 76);
  box(12, 3, 18, 77);
  for (int c = 20; c <= 24; ++c) put(3, c, 8, ' ');
  for (int c = 61; c <= 74; ++c) put(5, c, 8, ' ');
  for (int c = 4; c <= 5; ++c) put(7, c, 8, ' ');
  struct {
    int r, c, slot;
    const char* text;
  } labels[] = {
      {3, 4, 10, "Contact #:"},         {3, 26, 10, "Date (MM/DD/YY):"}, {3, 53, 10, "Begin Time (GMT):"},
      {5, 4, 10, "Call Sign:"},         {5, 26, 10, "Frequency (MHZ):"}, {7, 6, 15, "his RST:"},
      {7, 35, 10, "my RST:"},           {7, 56, 10, "Emission Type:"},   {9, 4, 10, "Ending Time (GMT):"},
      {9, 54, 10, "Power (watts):"},    {13, 13, 10, "Sent QSL (Y/N)?"}, {13, 40, 10, "Received QSL (Y/N)?"},
      {15, 4, 10, "Comment 1:"},        {17, 4, 10, "Comment 2:"},
  };
  for (auto& l : labels)
    for (int i = 0; l.text[i]; ++i) put(l.r, l.c + i, l.slot, l.text[i]);
  struct {
    int r, c, slot, width;
  } fields[] = {{3, 15, 15, 10}, {3, 43, 2, 8},   {3, 71, 13, 4},   {5, 15, 15, 9},  {5, 43, 15, 18},
                {7, 15, 15, 3},  {7, 43, 15, 3},  {7, 71, 15, 4},   {9, 23, 15, 4},  {9, 69, 15, 6},
                {13, 29, 15, 1}, {13, 60, 15, 1}, {15, 16, 15, 60}, {17, 16, 15, 60}};
  for (auto& f : fields)
    for (int i = 0; i < f.width; ++i) put(f.r, f.c + i, f.slot, '_');
}

// Compares window rows 2..23 with the painted form; returns the differences.
std::string form_differences(qlogtest::Scenario& sc, const uint8_t* table) {
  static Cell want[25][80];
  paint_form(want, table);
  std::string diff;
  int shown = 0;
  for (int r = 2; r <= 23; ++r)
    for (int c = 1; c <= 80; ++c) {
      Cell w = want[r - 1][c - 1];
      uint8_t ch = sc.term.ch(r - 1, c - 1), attr = sc.term.attr(r - 1, c - 1);
      bool same = ch == w.ch && (attr == w.attr || (w.attr == kUntouched && (attr == 0x07 || attr == table[1])));
      if (!same && shown++ < 10) {
        char line[96];
        snprintf(line, sizeof line, "row %d col %d: %02X/%02X, want %02X/%02X\n", r, c, ch, attr,
                 w.ch, w.attr);
        diff += line;
      }
    }
  return diff;
}

TEST(LogeditScreen, BlankFormInColourAndMonochrome) {
  for (int mode : {3, 7}) {
    qlogtest::Scenario sc(mode);
    const uint8_t* table = mode == 3 ? kColour : kMono;
    sc.term.then([&] {
      EXPECT_EQ(form_differences(sc, table), "") << "video mode " << mode;
      EXPECT_EQ(at(sc, 1, 23, 34), "ADD  Change  Delete  Inquire  eXit");
      EXPECT_EQ(sc.term.attr(0, 22), table[3]);
    });
    sc.term.key(ks::Esc);
    auto end = sc.run([] { logedit::run(); });
    EXPECT_TRUE(end.exec);
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
    EXPECT_TRUE(sc.exists("QLOG.DAT"));   // created when missing
  }
}

TEST(LogeditStart, LeavingChainsToTheMenu) {
  for (auto leave : {ks::Esc, ks::chr('x'), ks::chr('X')}) {
    qlogtest::Scenario sc;
    sc.term.key(leave);
    auto end = sc.run([] { logedit::run(); });
    EXPECT_TRUE(end.exec);
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  }
}

TEST(LogeditStart, RefusedLogChainsToTheMenu) {
  struct Case {
    const char* server;   // QLOG_SERVER, or null
    bool other_length;    // a log made with another record length
    const char* message;
  } cases[] = {
      {nullptr, true, "Record Length Change in Existing Datafile QLOG.DAT"},
      {"host=/nonexistent/qlog port=1 connect_timeout=2", false, "Btrieve Not Started"},
  };
  for (const auto& c : cases) {
    qlogtest::Scenario sc;
    if (c.other_length) {
      int f = data::df_open(qso::kLogName, 200, 1, qso::kLogKeys);
      ASSERT_GE(f, 0);
      data::df_close(f);
      data::reset_state();
    }
    qlogtest::EnvVar server("QLOG_SERVER");
    if (c.server) server.set(c.server);
    sc.term.then([&] {
      EXPECT_NE(message(sc).find(c.message), std::string::npos) << message(sc);
      EXPECT_EQ(at(sc, 23, 25, 29), "Opening Files ... Please Wait");   // still under the message
    });
    sc.term.key(ks::Enter);
    auto end = sc.run([] { logedit::run(); });
    EXPECT_TRUE(end.exec) << c.message;
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
    EXPECT_EQ(sc.term.keys_left(), 0u);
  }
}

TEST(LogeditStart, MenuRemembersTheLastMode) {
  qlogtest::Scenario sc;
  sc.term.keys({ks::chr('i'), ks::Esc});   // Inquire, then leave the key dialog
  sc.term.then([&] { EXPECT_EQ(at(sc, 1, 44, 7), "INQUIRE"); });
  sc.term.keys({ks::chr('a'), ks::Esc});   // Add, and Esc in the date field
  sc.term.then([&] {
    EXPECT_EQ(at(sc, 1, 23, 3), "ADD");
    EXPECT_EQ(at(sc, 1, 44, 7), "Inquire");
  });
  sc.term.key(ks::Esc);
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_TRUE(read_log().empty());   // Esc in the walk stores nothing
}

TEST(LogeditAdd, FullContactTypedFieldByField) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  auto& t = sc.term;
  t.key(ks::chr('A'));
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "         1");
    EXPECT_NE(at(sc, 24, 1, 80).find("ADD"), std::string::npos);
  });
  // Date: an impossible one is refused, an empty one is today.
  t.type("13/45/89").key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("Please enter the date in Month-Day-Year format"), std::string::npos); });
  t.key(ks::Enter).key(ks::Down).key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 3, 43, 8), "12/20/26"); });
  // Begin time: 2460 is out of range.
  t.type("2460").key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("Valid Responses are 0 thru 2459"), std::string::npos); });
  t.key(ks::Enter).key(ks::Down).type("905").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 3, 71, 4), "0905"); });
  t.type("W1AW").key(ks::Enter);
  t.type("14.025").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 43, 18), "            14.025"); });
  t.type("600").key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("Valid Responses are 0 thru 599"), std::string::npos); });
  t.key(ks::Enter).key(ks::Down).type("-1").key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("Valid Responses are 0 thru 599"), std::string::npos); });
  t.key(ks::Enter).key(ks::Down).type("599").key(ks::Enter);
  t.type("579").key(ks::Enter);
  t.type("CW").key(ks::Enter);
  t.type("2459").key(ks::Enter);
  t.type("1500").key(ks::Enter);
  t.type("y").key(ks::Enter);
  t.type("n").key(ks::Enter);
  t.type("First contact of the day").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "         1");
    EXPECT_EQ(at(sc, 5, 15, 9), "W1AW     ");
    EXPECT_EQ(at(sc, 7, 15, 3), "599");
    EXPECT_EQ(at(sc, 7, 43, 3), "579");
    EXPECT_EQ(at(sc, 7, 71, 4), "CW  ");
    EXPECT_EQ(at(sc, 9, 23, 4), "2459");
    EXPECT_EQ(at(sc, 9, 69, 6), " 1,500");
    EXPECT_EQ(at(sc, 13, 29, 1), "Y");
    EXPECT_EQ(at(sc, 13, 60, 1), "N");
  });
  t.type("Tnx").key(ks::Enter);
  // Stored: the walk starts again with a blank form and the next number.
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "         2");
    EXPECT_EQ(at(sc, 5, 15, 9), "_________");
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);

  auto log = read_log();
  ASSERT_EQ(log.size(), 1u);
  // The stored bytes: the call has 15 bytes, the fields after it start 6
  // bytes later than in an earlier build's record.
  uint8_t want[196] = {};
  memcpy(want + 0, "261220", 6);
  int32_t no = 1;
  memcpy(want + 6, &no, 4);
  memcpy(want + 10, "W1AW", 4);
  auto put_double = [&](int off, double v) { memcpy(want + off, &v, 8); };
  put_double(26, 905);
  put_double(34, 599);
  put_double(42, 579);
  float freq = 14.025f;
  memcpy(want + 50, &freq, 4);
  memcpy(want + 54, "CW", 2);
  put_double(58, 1500);
  put_double(66, 2459);
  memcpy(want + 74, "First contact of the day", 24);
  memcpy(want + 134, "Tnx", 3);
  want[194] = 'Y';
  want[195] = 'N';
  static_assert(sizeof want == sizeof log[0]);
  EXPECT_EQ(memcmp(&log[0], want, sizeof want), 0);
}

TEST(LogeditAdd, NextNumberFollowsTheHighest) {
  qlogtest::Scenario sc;
  seed({contact(41, "891224", "K1ABC"), contact(5, "891225", "N2XYZ")});
  sc.term.key(ks::chr('a'));
  sc.term.then([&] { EXPECT_EQ(at(sc, 3, 15, 10), "        42"); });
  // Tab in the date field stays in the date field.
  sc.term.key(ks::Tab);
  sc.term.then([&] {
    EXPECT_EQ(sc.term.cursor_row, 2);
    EXPECT_EQ(sc.term.cursor_col, 42);
  });
  sc.term.keys({ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(numbers(read_log()), (std::vector<int32_t>{5, 41}));
}

// The Key Selection dialog: key n (1..7) from the top, partial or exact.
void pick_key(platform::ScriptedTerminal& t, int n, bool exact) {
  for (int i = 1; i < n; ++i) t.key(ks::Down);
  t.key(ks::Enter);
  t.key(ks::chr(exact ? 'e' : 'p'));
}

// ADD from the call on: the other fields as they come, the QSL marks Y and
// N, the contact stored and the form left.
void add_rest_and_store(platform::ScriptedTerminal& t) {
  for (int i = 0; i < 6; ++i) t.key(ks::Enter);
  t.type("y").key(ks::Enter).type("n").key(ks::Enter).key(ks::Enter).key(ks::Enter);
  t.key(ks::Esc);
}

// Contact number of the log, with its kept fields, as a new run reads it.
void read_back(int32_t number, ContactRecord& r, std::string& kept) {
  recmgr::reset_state();
  qso::ContactLog log;
  ASSERT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
  ContactRecord probe{};
  probe.contactno = number;
  ASSERT_TRUE(log.equal(qso::Key::Number, probe, r, kept).ok());
}

// logedit.hlp and logedit.ndx with the text "Help text n" for 1..39.
void write_help_files(qlogtest::Scenario& sc) {
  std::string hlp, ndx(6, '\0');
  for (int n = 1; n <= 39; ++n) {
    std::string text = "Help text " + std::to_string(n) + "\r\n\f";
    uint32_t place = static_cast<uint32_t>(hlp.size());
    uint16_t len = static_cast<uint16_t>(text.size());
    hlp += "0c01500c01104000000000000000000000000000" + text;
    ndx.append(reinterpret_cast<const char*>(&place), 4);
    ndx.append(reinterpret_cast<const char*>(&len), 2);
  }
  FILE* f = fopen(sc.path("logedit.hlp").c_str(), "wb");
  fwrite(hlp.data(), 1, hlp.size(), f);
  fclose(f);
  f = fopen(sc.path("logedit.ndx").c_str(), "wb");
  fwrite(ndx.data(), 1, ndx.size(), f);
  fclose(f);
}

bool screen_shows(qlogtest::Scenario& sc, const std::string& text) {
  for (int r = 0; r < 25; ++r)
    if (sc.term.text(r).find(text) != std::string::npos) return true;
  return false;
}

TEST(LogeditHelp, F1ShowsTheTextOfEachPlace) {
  qlogtest::Scenario sc;
  write_help_files(sc);
  seed({contact(1, "891224", "W1AW")});
  auto& t = sc.term;
  auto help_is = [&](int n) {
    t.key(ks::F1);
    t.then([&sc, n] { EXPECT_TRUE(screen_shows(sc, "Help text " + std::to_string(n) + " ")) << n; });
    t.key(ks::Esc);
  };
  help_is(25);   // mode menu
  t.key(ks::chr('a'));
  help_is(27);   // date
  t.key(ks::Enter);
  help_is(29);   // begin time
  t.key(ks::F2);
  help_is(6);    // the kept fields' window
  t.key(ks::Ins);
  help_is(7);    // a kept field's name
  t.keys({ks::Esc, ks::Esc});
  help_is(29);   // back in the field
  t.key(ks::Esc);
  t.key(ks::chr('d'));
  pick_key(t, 1, true);
  help_is(26);   // contact number as a search field
  t.type("1").key(ks::Enter);
  help_is(4);    // the delete question
  t.key(ks::chr('n'));
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(read_log().size(), 1u);
}

TEST(LogeditCallSign, PortableCallsAreStoredAndFoundAndOthersRefused) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  seed({contact(1, "891224", "W1AW", 1200)});
  auto& t = sc.term;
  // ADD: a dash is refused with its message; a portable call is stored.
  t.key(ks::chr('A'));
  t.key(ks::Enter).type("1300").key(ks::Enter);
  t.type("W1AW-P").key(ks::Enter);
  t.then([&] {
    EXPECT_NE(message(sc).find("The only characters accepted are A - Z, a - z, 0 - 9, / "), std::string::npos)
        << message(sc);
  });
  t.key(ks::Enter).key(ks::Down).type("W1AW/P").key(ks::Enter);
  add_rest_and_store(t);
  // INQUIRE by the exact call sign finds it, and only it.
  t.key(ks::chr('i'));
  pick_key(t, 3, true);
  t.type("W1AW/P").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "W1AW/P   ");
    EXPECT_EQ(at(sc, 3, 15, 10), "         2");
  });
  t.key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("No More Matching Records"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  // A partial search with the prefix form as well.
  t.key(ks::Esc).key(ks::chr('i'));
  pick_key(t, 1, false);  // the dialog is still on the call sign
  t.type("VE3/W1AW").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "W1AW     ");  // the next call in order
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(memcmp(log[1].callsign, "W1AW/P\0\0\0", 9), 0);
}

// A call of up to 15 characters scrolls in the 9 cells of its field, so the
// frequency beside it stays where it is.
TEST(LogeditCallSign, FifteenCharactersScrollInTheFieldAreStoredAndFound) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  seed({contact(1, "891224", "W1AW", 1200)});
  auto& t = sc.term;
  t.key(ks::chr('A'));
  t.key(ks::Enter).type("1300").key(ks::Enter);
  t.type("R1943STAL");
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "1943STAL_") << "the cursor's cell is in sight";
    EXPECT_EQ(sc.term.cursor_col + 1, 15 + 8);
  });
  t.type("INGRAD");
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "TALINGRAD");
    EXPECT_EQ(at(sc, 5, 26, 16), "Frequency (MHZ):");
  });
  t.key(ks::Home);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "R1943STAL"); });
  t.key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "R1943STA>") << "a longer call says so in its last cell";
    EXPECT_EQ(at(sc, 5, 24, 18), "  Frequency (MHZ):");
  });
  add_rest_and_store(t);
  // INQUIRE by the exact call finds it; the screen shows its first cells.
  t.key(ks::chr('i'));
  pick_key(t, 3, true);
  t.type("R1943STALINGRAD").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "         2");
    EXPECT_EQ(at(sc, 5, 15, 9), "R1943STA>");
  });
  t.key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("No More Matching Records"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(std::string(log[1].callsign, sizeof log[1].callsign), "R1943STALINGRAD");
}

// A compaction stopped right after making its new index left an empty .onf;
// an empty .ndx is the same state after the old open renamed it in place.
// F1 then shows its text and the contact being typed is stored.
TEST(LogeditHelp, AStoppedCompactionNeitherEndsTheProgramNorLosesTheContact) {
  for (const char* left : {"logedit.onf", "logedit.ndx"}) {
    SCOPED_TRACE(left);
    qlogtest::Scenario sc;
    write_help_files(sc);
    fclose(fopen(sc.path(left).c_str(), "wb"));
    auto& t = sc.term;
    t.key(ks::chr('a'));
    t.type("12/20/26").key(ks::Enter);
    t.key(ks::F1);
    t.then([&] { EXPECT_TRUE(screen_shows(sc, "Help text 29 ")); });
    t.key(ks::Esc);
    t.type("1200").key(ks::Enter);
    for (int i = 0; i < 7; ++i) t.key(ks::Enter);
    t.type("y").key(ks::Enter).type("n").key(ks::Enter).key(ks::Enter);
    t.type("W1AW").key(ks::Enter);  // the second comment: stored
    t.keys({ks::Esc, ks::Esc});
    auto end = sc.run([] { logedit::run(); });
    EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
    EXPECT_EQ(t.keys_left(), 0u);
    auto log = read_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(std::string(log[0].comment2, 4), "W1AW");
    EXPECT_FALSE(sc.exists("logedit.onf"));
  }
}

TEST(LogeditChange, PartialCallSignWithNoThenYes) {
  qlogtest::Scenario sc;
  seed({contact(1, "891224", "W1AW", 1200), contact(2, "891225", "K1ABC", 1300),
        contact(3, "891226", "N2XYZ", 1400)});
  auto& t = sc.term;
  t.key(ks::chr('c'));
  pick_key(t, 3, false);
  t.then([&] { EXPECT_NE(at(sc, 24, 1, 80).find("SEARCH"), std::string::npos); });
  t.type("K").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    ");
    EXPECT_EQ(at(sc, 3, 15, 10), "         2");
    EXPECT_NE(at(sc, 24, 1, 80).find("CHANGE"), std::string::npos);
  });
  // Date accepted as it is, a new begin time, then Esc and NO.
  t.key(ks::Enter).type("1315").key(ks::Enter).key(ks::Esc);
  t.then([&] { EXPECT_NE(message(sc).find("Write Changes back to File ? "), std::string::npos); });
  t.key(ks::chr('n'));
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "_________");
    EXPECT_NE(at(sc, 24, 1, 80).find("SEARCH"), std::string::npos);
  });
  // The same again, answered YES.
  t.type("K").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 3, 71, 4), "1300"); });
  t.key(ks::Enter).type("1315").key(ks::Enter).key(ks::Esc).key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);

  auto log = read_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(double{log[0].begtime}, 1200);
  EXPECT_EQ(double{log[1].begtime}, 1315);
  EXPECT_EQ(memcmp(log[1].callsign, "K1ABC\0\0\0\0", 9), 0);
  EXPECT_EQ(double{log[2].begtime}, 1400);
}

// CHANGE writes the record back and the contact's kept fields stay with it.
TEST(LogeditChange, KeptFieldsStayWithTheChangedContact) {
  qlogtest::Scenario sc;
  seed({contact(1, "891224", "W1AW", 1200), contact(2, "891225", "K1ABC", 1300)});
  const std::string kept = "<GRIDSQUARE:4>FN31<NAME:3>Bob";
  ASSERT_NO_FATAL_FAILURE(qlogtest::keep(2, kept));
  auto& t = sc.term;
  t.key(ks::chr('c'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.key(ks::Enter).type("1315").key(ks::Enter).key(ks::Esc).key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  qso::ContactRecord r{};
  std::string got;
  ASSERT_NO_FATAL_FAILURE(read_back(2, r, got));
  EXPECT_EQ(double{r.begtime}, 1315);
  EXPECT_EQ(got, kept);
}

// Esc is "Write" in CHANGE: the value typed into the field where it is
// pressed goes with the others; a refused one is said and stays to mend.
TEST(LogeditChange, EscWritesTheValueTypedIntoItsField) {
  qlogtest::Scenario sc;
  seed({contact(1, "891224", "W1AW", 1200), contact(2, "891225", "K1ABC", 1300),
        contact(3, "891226", "N2XYZ", 1400)});
  auto& t = sc.term;
  t.key(ks::chr('c'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.key(ks::Enter).type("1315").key(ks::Esc).key(ks::Enter);   // begin time, YES
  t.type("1").key(ks::Enter);
  t.keys({ks::Enter, ks::Enter, ks::Down}).type("W1AW/P").key(ks::Esc).key(ks::Enter);   // call sign
  t.type("3").key(ks::Enter);
  t.key(ks::Down).type("12/27/89").key(ks::Esc).key(ks::Enter);   // the date
  // Out of its range: said, and the field is edited again.
  t.type("2").key(ks::Enter);
  t.key(ks::Enter).key(ks::Down).type("2500").key(ks::Esc);
  t.then([&] { EXPECT_NE(message(sc).find("Valid Responses are 0 thru 2459"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.key(ks::Down).type("1330").key(ks::Esc).key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(std::string(log[0].callsign, 6), "W1AW/P");
  EXPECT_EQ(double{log[1].begtime}, 1330);
  EXPECT_EQ(std::string(log[2].xdate, 6), "891227");
}

// Another station in the middle of a write holds the log's write lock; with
// no lock wait a write of ours is refused at once.
struct WriteLockHeld {
  int fd = -1;
  qlogtest::EnvVar lock_wait{"QLOG_LOCK_WAIT", "0"};
  ~WriteLockHeld() { release(); }
  void take() {
    fd = open("QLOG.DAT.lck", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  }
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

TEST(LogeditChange, ARefusedWriteIsSaidAndTheChangesStayToBeWrittenAgain) {
  qlogtest::Scenario sc;
  WriteLockHeld other;
  seed({contact(1, "891224", "W1AW", 1200), contact(2, "891225", "K1ABC", 1300)});
  auto& t = sc.term;
  t.key(ks::chr('c'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.key(ks::Enter).type("1315").key(ks::Enter).key(ks::Esc);
  t.then([&] { other.take(); });
  t.key(ks::Enter);   // YES
  t.then([&] { EXPECT_NE(message(sc).find("Record Locked by Another User"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  // Back in the contact with the new begin time, not at the search.
  t.then([&] {
    EXPECT_NE(at(sc, 24, 1, 80).find("CHANGE"), std::string::npos) << at(sc, 24, 1, 80);
    EXPECT_EQ(at(sc, 3, 71, 4), "1315");
    EXPECT_EQ(sc.term.cursor_row, 2);
    EXPECT_EQ(sc.term.cursor_col, 42);
    other.release();
  });
  t.key(ks::Esc).key(ks::Enter);
  t.then([&] { EXPECT_NE(at(sc, 24, 1, 80).find("SEARCH"), std::string::npos) << at(sc, 24, 1, 80); });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  auto log = read_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(double{log[0].begtime}, 1200);
  EXPECT_EQ(double{log[1].begtime}, 1315);
}

TEST(LogeditDelete, ARefusedDeleteIsSaidAndCanBeMadeAgain) {
  qlogtest::Scenario sc;
  WriteLockHeld other;
  seed({contact(1, "891224", "W1AW"), contact(2, "891225", "K1ABC")});
  auto& t = sc.term;
  t.key(ks::chr('d'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.then([&] { other.take(); });
  t.key(ks::Enter);   // YES
  t.then([&] { EXPECT_NE(message(sc).find("Record Locked by Another User"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.then([&] { other.release(); });
  // The key field still holds 2: the same contact once more.
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    "); });
  t.key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(numbers(read_log()), (std::vector<int32_t>{1}));
}

TEST(LogeditDelete, NoKeepsYesDeletes) {
  qlogtest::Scenario sc;
  seed({contact(1, "891224", "W1AW"), contact(2, "891225", "K1ABC"), contact(3, "891226", "N2XYZ")});
  auto& t = sc.term;
  t.key(ks::chr('d'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    ");
    EXPECT_NE(message(sc).find("Really Delete This Record ? "), std::string::npos);
  });
  t.key(ks::chr('n'));
  // The key field opens with the number of the record just shown.
  t.then([&] { EXPECT_NE(at(sc, 24, 1, 80).find("DELETE"), std::string::npos); });
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    "); });
  t.key(ks::Enter);   // YES is preset
  // A number that is not there.
  t.key(ks::Down).type("9").key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("Record Does Not Exist"), std::string::npos); });
  t.key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(numbers(read_log()), (std::vector<int32_t>{1, 3}));
}

TEST(LogeditInquire, ExactDateSharedByThree) {
  qlogtest::Scenario sc;
  seed({contact(1, "891224", "W1AW"), contact(2, "891225", "K1ABC"), contact(3, "891225", "N2XYZ"),
        contact(4, "891225", "G3ABC"), contact(5, "891226", "DL1AA")});
  auto& t = sc.term;
  t.key(ks::chr('i'));
  pick_key(t, 2, true);
  t.type("12/25/89").key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    ");
    EXPECT_EQ(at(sc, 3, 43, 8), "12/25/89");
    EXPECT_NE(at(sc, 24, 1, 80).find("Next"), std::string::npos);
    EXPECT_NE(at(sc, 24, 1, 80).find("INQUIRE"), std::string::npos);
  });
  t.key(ks::chr('z'));   // ignored while browsing
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "N2XYZ    "); });
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "G3ABC    "); });
  t.key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("No More Matching Records"), std::string::npos); });
  t.key(ks::Enter);
  // Back in the key field, which holds the date of the record last shown.
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 43, 8), "12/25/89");
    EXPECT_EQ(at(sc, 5, 15, 9), "_________");
  });
  // The first record of the file, and Tab before it: the exact run is over.
  t.key(ks::Down).type("12/24/89").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "W1AW     "); });
  t.key(ks::Tab);
  t.then([&] { EXPECT_NE(message(sc).find("No More Matching Records"), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

// A contact with a band and no frequency (a confirmation service's) shows
// its band in the frequency field, right-aligned as a frequency is; CHANGE
// typing a frequency gives it one, and then the band follows the frequency.
TEST(LogeditInquire, ABandWithoutAFrequencyShowsUntilAFrequencyIsTyped) {
  qlogtest::Scenario sc;
  ContactRecord band = contact(2, "891225", "K1ABC", 1300);
  band.frequency = 0;
  seed({contact(1, "891224", "W1AW", 1200), band});
  ASSERT_NO_FATAL_FAILURE(qlogtest::keep(2, "<BAND:3>20M<GRIDSQUARE:4>FN31"));
  auto& t = sc.term;
  t.key(ks::chr('i'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 43, 18), "               20m"); });
  t.key(ks::Enter);   // no more of number 2
  t.then([&] { EXPECT_NE(message(sc).find("No More Matching Records"), std::string::npos) << message(sc); });
  t.key(ks::Enter).key(ks::Down).type("1").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 43, 18), "             7.040"); });
  t.key(ks::Esc);
  // CHANGE: the date, begin time and call as they are, then a frequency of 40m.
  t.key(ks::chr('c'));
  pick_key(t, 1, true);
  t.type("2").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 43, 18), "               20m"); });
  t.keys({ks::Enter, ks::Enter, ks::Enter, ks::Down}).type("7.074").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 43, 18), "             7.074"); });
  t.key(ks::Esc).key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);

  qso::ContactRecord r{};
  std::string kept;
  ASSERT_NO_FATAL_FAILURE(read_back(2, r, kept));
  EXPECT_FLOAT_EQ(float{r.frequency}, 7.074f);
  EXPECT_EQ(kept, "<GRIDSQUARE:4>FN31");
  std::string adi;
  std::vector<std::string> warnings;
  adif::write_contact(r, kept, adi, warnings);
  EXPECT_NE(adi.find("<FREQ:5>7.074 <BAND:3>40m "), std::string::npos) << adi;
}

TEST(LogeditInquire, PartialRunsToTheEndAndTabBeforeAnyRead) {
  qlogtest::Scenario sc;
  seed({contact(1, "891224", "W1AW"), contact(2, "891225", "K1ABC")});
  auto& t = sc.term;
  t.key(ks::chr('i'));
  pick_key(t, 1, false);
  // Tab before anything was read: the record manager has no current record
  // for the key, which is said in words, and the key field comes back.
  t.key(ks::Tab);
  t.then([&] {
    EXPECT_NE(message(sc).find("Enter a Value of ESC to Exit"), std::string::npos) << message(sc);
    EXPECT_EQ(at(sc, 3, 15, 10), "         0");
  });
  t.key(ks::Enter);
  t.type("2").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    "); });
  t.key(ks::Enter);
  t.then([&] { EXPECT_NE(message(sc).find("End of File"), std::string::npos); });
  t.key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
}

// --- two stations on one log -------------------------------------------

using qlogtest::child_status;
using qlogtest::Pipes;
using qlogtest::send_byte;
using qlogtest::station_changing;
using qlogtest::wait_byte;

// Both back ends: PostgreSQL is how stations on several machines share a log.
class LogeditStations : public qlogtest::BackendTest {};

TEST_P(LogeditStations, ChangedRecordIsLockedForTheOther) {
  qlogtest::EnvVar lock_wait("QLOG_LOCK_WAIT", "1");
  qlogtest::Scenario sc;
  seed({contact(7, "891224", "W1AW")});
  Pipes p;
  pid_t pid = station_changing(sc, p, "7", true);
  ASSERT_TRUE(wait_byte(p.to_parent[0]));
  auto& t = sc.term;
  t.key(ks::chr('i'));
  pick_key(t, 1, true);
  t.type("7").key(ks::Enter);
  bool locked = false;
  t.then([&] {
    locked = message(sc).find("Record Locked by Another User") != std::string::npos;
    send_byte(p.to_child[1]);
  });
  t.key(ks::Enter);
  // Free again once the other station let go.
  t.then([&] { EXPECT_TRUE(wait_byte(p.to_parent[0])); });
  t.key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "W1AW     ") << message(sc);
    send_byte(p.to_child[1]);
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_TRUE(locked) << message(sc);
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(child_status(pid), 0);
}

TEST_P(LogeditStations, AddWhileTheLastContactIsBeingChanged) {
  qlogtest::EnvVar lock_wait("QLOG_LOCK_WAIT", "1");
  qlogtest::Scenario sc;
  seed({contact(5, "891223", "K1ABC"), contact(41, "891224", "W1AW")});
  Pipes p;
  pid_t pid = station_changing(sc, p, "41", false);
  ASSERT_TRUE(wait_byte(p.to_parent[0]));
  auto& t = sc.term;
  t.key(ks::chr('a'));
  // The next number at once, with no lock message.
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "        42") << message(sc);
    send_byte(p.to_child[1]);
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(child_status(pid), 0);
}

// Types one contact from the date to the second comment.
void type_contact(platform::ScriptedTerminal& t, const char* call, bool last_enter) {
  t.type("12/20/26").key(ks::Enter);
  t.type("1200").key(ks::Enter);
  t.type(call).key(ks::Enter);
  t.type("7.04").key(ks::Enter);
  t.type("599").key(ks::Enter).type("599").key(ks::Enter);
  t.type("SSB").key(ks::Enter).type("1210").key(ks::Enter).type("10").key(ks::Enter);
  t.type("n").key(ks::Enter).type("n").key(ks::Enter);
  t.type(call).key(ks::Enter);
  if (last_enter) t.key(ks::Enter);
}

TEST_P(LogeditStations, BothAddsAreStored) {
  qlogtest::Scenario sc;
  seed({contact(3, "891224", "W1AW")});
  Pipes p;
  pid_t pid = fork();
  if (pid == 0) {
    auto& t = sc.term;
    t.key(ks::chr('a'));
    t.then([&] {   // number 4 worked out; wait until the other has it too
      if (!wait_byte(p.to_child[0])) _exit(2);
    });
    type_contact(t, "K1ABC", true);
    t.then([&] { send_byte(p.to_parent[1]); });
    t.keys({ks::Esc, ks::Esc});
    auto end = sc.run([] { logedit::run(); });
    _exit(end.exec && end.path == "/opt/qlog/self/logmenu" && t.keys_left() == 0 ? 0 : 1);
  }
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "         4");
    send_byte(p.to_child[1]);
  });
  type_contact(t, "N2XYZ", false);
  t.then([&] { ASSERT_TRUE(wait_byte(p.to_parent[0])); });
  // Number 4 is taken by now: the contact goes in as 5, said without a stop.
  t.key(ks::Enter);
  t.then([&] {
    EXPECT_NE(at(sc, 11, 1, 80).find("Contact 4 was taken: written as 5"), std::string::npos)
        << at(sc, 11, 1, 80);
    EXPECT_EQ(message(sc).find("Duplicate"), std::string::npos) << message(sc);
    EXPECT_EQ(at(sc, 3, 15, 10), "         6");
    EXPECT_EQ(at(sc, 5, 15, 9), "_________");
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(child_status(pid), 0);

  auto log = read_log();
  ASSERT_EQ(numbers(log), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(std::string(log[1].callsign, 5), "K1ABC");
  EXPECT_EQ(std::string(log[2].callsign, 5), "N2XYZ");
  EXPECT_EQ(std::string(log[2].comment1, 6), std::string("N2XYZ\0", 6));
}

using LogeditBackends = qlogtest::BackendTest;

// At the last contact number there is no next one: ADD says so, keeps the
// typed contact on screen and stores nothing (no wrap to a negative number).
TEST_P(LogeditBackends, TheLastNumberIsRefusedAndNothingWraps) {
  qlogtest::Scenario sc;
  seed({contact(5, "891224", "W1AW"), contact(INT32_MAX, "891225", "K1ABC")});
  auto& t = sc.term;
  const std::string said = "No Contact Number Left: the Log Ends at 2,147,483,647";
  t.key(ks::chr('a'));
  t.then([&] { EXPECT_NE(message(sc).find(said), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 3, 15, 10), "          "); });
  type_contact(t, "N2XYZ", true);
  t.then([&] { EXPECT_NE(message(sc).find(said), std::string::npos) << message(sc); });
  t.key(ks::Enter);
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "N2XYZ    ");
    EXPECT_EQ(at(sc, 15, 16, 5), "N2XYZ");
    EXPECT_EQ(sc.term.cursor_row, 16);  // still on the last field
    EXPECT_NE(at(sc, 24, 1, 80).find("ADD"), std::string::npos);
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(numbers(read_log()), (std::vector<int32_t>{5, INT32_MAX}));
}

// An exact run ends with "No More Matching Records" at either end of the
// file too: Y is the last value of the QSL-sent key, N the first.
TEST_P(LogeditBackends, ExactRunAtAnEndOfTheFileEndsAsARun) {
  qlogtest::Scenario sc;
  std::vector<ContactRecord> list = {contact(1, "891224", "W1AW"), contact(2, "891225", "K1ABC"),
                                     contact(3, "891226", "N2XYZ"), contact(4, "891227", "G3ABC")};
  list[0].sentqsl = list[3].sentqsl = 'N';
  seed(list);
  auto& t = sc.term;
  std::vector<std::string> said;
  t.key(ks::chr('i'));
  pick_key(t, 6, true);
  t.type("Y").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "K1ABC    "); });
  t.key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "N2XYZ    "); });
  t.key(ks::Enter);
  t.then([&] { said.push_back(message(sc)); }).key(ks::Enter);
  t.type("N").key(ks::Enter);
  t.then([&] { EXPECT_EQ(at(sc, 5, 15, 9), "W1AW     "); });
  t.key(ks::Tab);
  t.then([&] { said.push_back(message(sc)); }).key(ks::Enter);
  // A partial read runs to the ends of the file.
  t.key(ks::Esc).key(ks::chr('i'));
  t.key(ks::Enter).key(ks::chr('p'));  // the dialog opens on the key chosen last
  t.type("N").key(ks::Enter).key(ks::Tab);
  t.then([&] { said.push_back(message(sc)); }).key(ks::Enter);
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_NE(said[0].find("No More Matching Records"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("No More Matching Records"), std::string::npos) << said[1];
  EXPECT_NE(said[2].find("Top of File"), std::string::npos) << said[2];
}

INSTANTIATE_TEST_SUITE_P(Backends, LogeditBackends, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

using LogeditServer = qlogtest::ServerTest;

// The log server stops before ADD and comes back while the contact is typed:
// the walk cannot read the number and says so, Enter on the last field reads
// it again and, while the server is away, leaves the operator in the contact;
// once it is back, the contact is stored with the right number, never 0.
TEST_F(LogeditServer, AServerAwayAtAddNeverStoresNumberZero) {
  qlogtest::ServerGate gate;
  ASSERT_TRUE(gate.ok());
  qlogtest::EnvVar through_gate("QLOG_SERVER", gate.conninfo());
  qlogtest::Scenario sc;
  seed({contact(41, "891224", "W1AW")});
  auto& t = sc.term;
  std::vector<std::string> said;
  auto note = [&] { t.then([&] { said.push_back(message(sc)); }).key(ks::Enter); };
  t.then([&] { gate.shut(); });
  t.key(ks::chr('a'));
  note();  // the failure, in words
  t.then([&] { EXPECT_EQ(at(sc, 3, 15, 10), "          ") << "no number shown"; });
  type_contact(t, "DL1ABC", true);
  note();
  t.then([&] {
    EXPECT_EQ(at(sc, 5, 15, 9), "DL1ABC   ");
    EXPECT_EQ(at(sc, 3, 43, 8), "12/20/26");
    EXPECT_EQ(sc.term.cursor_row, 16);
    EXPECT_NE(at(sc, 24, 1, 80).find("ADD"), std::string::npos);
    gate.open();
  });
  t.key(ks::Enter);  // write again
  t.then([&] {
    EXPECT_EQ(at(sc, 3, 15, 10), "        43") << "stored as 42, the next walk has 43";
    EXPECT_EQ(at(sc, 5, 15, 9), "_________");
  });
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(t.keys_left(), 0u);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("Log Server Not Reached (Status 20) - Nothing Changed, Try Again"), std::string::npos)
      << said[0];
  EXPECT_EQ(said[1], said[0]);
  auto log = read_log();
  ASSERT_EQ(numbers(log), (std::vector<int32_t>{41, 42}));
  EXPECT_EQ(std::string(log[1].callsign, 6), "DL1ABC");
}

INSTANTIATE_TEST_SUITE_P(Backends, LogeditStations, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
