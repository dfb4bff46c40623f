// SPDX-License-Identifier: MIT
// Report ranges: which contacts a range admits, the prompts that set the
// ranges, and the Report Key Selection dialog.
#include <string>

#include "framework/report/ranges.h"
#include "framework/screen/video.h"
#include "framework/screen/window.h"
#include "qso/contact_ranges.h"
#include "tests/support/report_fixture.h"

namespace {

using namespace report;
using qso::edit_ranges;
using qso::in_range;
using qso::ReportRanges;
using reptest::Contact;
using reptest::record;
namespace ks = platform::ks;

// Each row starts from reset ranges, lets its setter put one range in force, and expects in_range
// to return 1 for admitted and 0 for refused. The ranges a setter leaves alone stay as the reset
// made them and refuse nothing.
TEST(InRange, Table) {
  struct Case {
    const char* what;
    // A plain function pointer, so a setter must be a lambda without captures.
    void (*set)(ReportRanges&);
    Contact contact;
    int want;
  };
  auto call_k1_k8 = [](ReportRanges& r) {
    r.call_off = 0;
    std::snprintf(r.call_from, sizeof r.call_from, "K1");
    std::snprintf(r.call_to, sizeof r.call_to, "K8");
  };
  // An empty TO is a real bound, not an open end: K1AAA sorts above the empty string and is
  // refused.
  auto call_empty_to = [](ReportRanges& r) {
    r.call_off = 0;
    std::snprintf(r.call_from, sizeof r.call_from, "K1");
    r.call_to[0] = '\0';
  };
  // An empty FROM sorts below every call, so even the single letter A passes.
  auto call_empty_from = [](ReportRanges& r) {
    r.call_off = 0;
    r.call_from[0] = '\0';
    std::snprintf(r.call_to, sizeof r.call_to, "ZZZZZZZZZ");
  };
  // The bounds stay filled in but call_off is not zero, so A1AAA passes although K1..K8 would
  // refuse it.
  auto call_escaped = [](ReportRanges& r) {
    r.call_off = 3;
    std::snprintf(r.call_from, sizeof r.call_from, "K1");
    std::snprintf(r.call_to, sizeof r.call_to, "K8");
  };
  // Date bounds are text in year, month, day order, two digits each.
  auto date_1991 = [](ReportRanges& r) {
    r.date_off = 0;
    std::snprintf(r.date_from, sizeof r.date_from, "910101");
    std::snprintf(r.date_to, sizeof r.date_to, "911231");
  };
  // As text FROM is greater than TO here, so a plain string comparison would admit nothing. The
  // rows hold only if the century is worked out first: 99 is 1999 and 00 is 2000.
  auto date_new_year_2000 = [](ReportRanges& r) {
    r.date_off = 0;
    std::snprintf(r.date_from, sizeof r.date_from, "991201");
    std::snprintf(r.date_to, sizeof r.date_to, "000131");
  };
  // Zero in both bounds is a range of its own, not a sign that none was set: time 0 passes and
  // 1430 does not.
  auto begin_zero = [](ReportRanges& r) {
    r.begin_off = 0;
    r.begin_from = r.begin_to = 0;
  };
  // Both bounds are exact as floats, so the row for 14.25 tests the inclusive upper bound without
  // rounding getting in the way.
  auto freq_20m = [](ReportRanges& r) {
    r.freq_off = 0;
    r.freq_from = 14.0f;
    r.freq_to = 14.25f;
  };
  // The defaults let a row name only the fields its range looks at.
  auto c = [](const char* call, const char* date = "911231", double beg = 1430, float freq = 14.25f) {
    Contact x;
    x.call = call;
    x.date = date;
    x.begtime = beg;
    x.frequency = freq;
    return x;
  };
  // Calls compare as text, and a longer string sorts above its own prefix: K7ZZZ is below K8, but
  // K8AAA is above it. A TO of K8 therefore admits the call K8 itself and no longer call that
  // begins with it.
  const Case cases[] = {
      {"K1AAA inside K1..K8", call_k1_k8, c("K1AAA"), 1},
      {"K7ZZZ inside K1..K8", call_k1_k8, c("K7ZZZ"), 1},
      {"K8AAA sorts above K8", call_k1_k8, c("K8AAA"), 0},
      {"A1AAA below K1", call_k1_k8, c("A1AAA"), 0},
      {"exactly K1 (bounds inclusive)", call_k1_k8, c("K1"), 1},
      {"an empty TO excludes a call sign", call_empty_to, c("K1AAA"), 0},
      {"an empty FROM excludes nothing", call_empty_from, c("A"), 1},
      {"a range taken out by Esc admits all", call_escaped, c("A1AAA"), 1},
      {"date inside", date_1991, c("K1", "910615"), 1},
      {"last day inclusive", date_1991, c("K1", "911231"), 1},
      {"date after", date_1991, c("K1", "920101"), 0},
      {"date before", date_1991, c("K1", "901231"), 0},
      {"12/15/99 in 12/01/99..01/31/00", date_new_year_2000, c("K1", "991215"), 1},
      {"01/15/00 in 12/01/99..01/31/00", date_new_year_2000, c("K1", "000115"), 1},
      {"01/31/00 on the upper bound", date_new_year_2000, c("K1", "000131"), 1},
      {"02/01/00 after it", date_new_year_2000, c("K1", "000201"), 0},
      {"11/30/99 before it", date_new_year_2000, c("K1", "991130"), 0},
      {"12/15/89 is not in 2000", date_new_year_2000, c("K1", "891215"), 0},
      {"12/15/69 is 2069, after it", date_new_year_2000, c("K1", "691215"), 0},
      {"1970 and 2069 by full year", [](ReportRanges& r) {
         // The bounds read as 1970 and 2069, the two ends of the hundred years that a two-digit
         // year can mean. 261220 is 2026 and lies between them, though as text it sorts below
         // FROM.
         r.date_off = 0;
         std::snprintf(r.date_from, sizeof r.date_from, "700101");
         std::snprintf(r.date_to, sizeof r.date_to, "691231");
       }, c("K1", "261220"), 1},
      {"begin range 0..0 admits time 0", begin_zero, c("K1", "911231", 0), 1},
      {"begin range 0..0 refuses 1430", begin_zero, c("K1", "911231", 1430), 0},
      {"frequency on the upper bound", freq_20m, c("K1", "911231", 1430, 14.25f), 1},
      {"frequency above", freq_20m, c("K1", "911231", 1430, 14.26f), 0},
      {"frequency below", freq_20m, c("K1", "911231", 1430, 7.0f), 0},
  };
  for (const Case& k : cases) {
    // The ranges are shared state, so without this reset the range of one row would still be in
    // force for the next.
    qso::reset_report_ranges();
    k.set(qso::report_ranges());
    EXPECT_EQ(in_range(record(k.contact)), k.want) << k.what;
  }
  qso::reset_report_ranges();
  // The K1..K8, 1991 and 14.0 to 14.25 ranges would each refuse this contact, so it passes only if
  // the reset took them all out.
  EXPECT_EQ(in_range(record(c("A1AAA", "800101", 5, 1.8f))), 1) << "no range in force";
}

// The Ranges menu opened over an empty screen; keys choose the prompts.
void run_ranges(qlogtest::Scenario& sc) { sc.run([] { edit_ranges(); }); }

// Keys and screen checks are queued first and play back in that order once run_ranges starts the
// dialog. A check put in with then sees the screen as the keys before it left it.
TEST(EditRanges, CallSignPrompt) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('C'));
  sc.term.then([&] {
    // Prompt window at line 11, column 30, 18 wide, over the Ranges window.
    EXPECT_EQ(sc.term.text(11, 30, 6), "FROM :");
    EXPECT_EQ(sc.term.text(13, 30, 6), "  TO :");
    EXPECT_EQ(sc.term.text(4, 35, 6), "Ranges");
  });
  sc.term.type("K1").key(ks::Enter).type("K8").key(ks::Enter);
  // The menu is still open after the prompt closes, and this Esc leaves it.
  sc.term.key(ks::Esc);
  run_ranges(sc);
  // No key may be left over: a prompt that was skipped or ended early would leave some in the
  // queue.
  EXPECT_EQ(sc.term.keys_left(), 0u);
  auto& r = qso::report_ranges();
  EXPECT_EQ(r.call_off, 0);
  EXPECT_STREQ(r.call_from, "K1");
  EXPECT_STREQ(r.call_to, "K8");
}

TEST(EditRanges, EscInTheCallSignTakesTheRangeOut) {
  qlogtest::Scenario sc;
  // A reference to the shared ranges, so the checks after the dialog read what it changed.
  auto& r = qso::report_ranges();
  r.call_off = 0;
  std::snprintf(r.call_from, sizeof r.call_from, "K1");
  std::snprintf(r.call_to, sizeof r.call_to, "K8");
  // A range in force shows its bounds; Enter keeps FROM, Esc leaves TO.
  sc.term.key(ks::chr('C'));
  sc.term.then([&] { EXPECT_EQ(sc.term.text(11, 37, 2), "K1"); });
  // Enter accepts FROM, the first Esc gives up TO and the second leaves the menu.
  sc.term.keys({ks::Enter, ks::Esc, ks::Esc});
  run_ranges(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(r.call_off, 3);
  EXPECT_EQ(in_range(record(Contact{})), 1);
}

// Read as year, month, day, 123191 would be month 31 and day 91, which is no date, so the field
// does not accept it.
TEST(EditRanges, DateTypedMonthFirstIsRefusedSilently) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('D'));
  sc.term.type("123191").key(ks::Enter);
  sc.term.then([&] {
    // No message line: the same field is simply edited again.
    EXPECT_EQ(sc.term.text(23).find("CR to Continue"), std::string::npos);
    EXPECT_EQ(sc.term.text(11, 30, 6), "FROM :");
  });
  // The refused digits are still in the field, and the new date must not be mixed with them.
  sc.term.key(ks::Down);  // clear the field
  sc.term.type("911201").key(ks::Enter);
  sc.term.type("911231").key(ks::Enter);
  sc.term.key(ks::Esc);
  run_ranges(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  auto& r = qso::report_ranges();
  EXPECT_EQ(r.date_off, 0);
  EXPECT_STREQ(r.date_from, "911201");
  EXPECT_STREQ(r.date_to, "911231");
}

// Enter on an empty numeric field stores 0 and still puts the range in force. The second range is
// set in the same visit, as the menu stays open between prompts.
TEST(EditRanges, EmptyNumericBoundsAreZero) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('B'));
  sc.term.keys({ks::Enter, ks::Enter});
  sc.term.key(ks::chr('F'));
  sc.term.type("7").key(ks::Enter).type("14.35").key(ks::Enter);
  sc.term.key(ks::Esc);
  run_ranges(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  auto& r = qso::report_ranges();
  EXPECT_EQ(r.begin_off, 0);
  EXPECT_EQ(r.begin_from, 0);
  EXPECT_EQ(r.begin_to, 0);
  EXPECT_EQ(r.freq_off, 0);
  EXPECT_FLOAT_EQ(r.freq_from, 7.0f);
  EXPECT_FLOAT_EQ(r.freq_to, 14.35f);
  Contact at_zero;
  at_zero.begtime = 0;
  EXPECT_EQ(in_range(record(at_zero)), 1);
  EXPECT_EQ(in_range(record(Contact{})), 0);  // begins at 1430
}

// All three selections run in one session because each depends on the highlight the one before it
// left. Two steps down from the first choice give 3. Esc then returns 1 and also puts the
// highlight back on the first choice, so a bare Enter in the third call returns 1 as well.
TEST(ReportKeySelect, PlaceChoiceAndEsc) {
  qlogtest::Scenario sc;
  // The labels are copied into writable buffers because report_key_select takes char pointers and
  // may shorten the text in place.
  char labels[qso::kKeyCount][24];
  char* ptrs[qso::kKeyCount];
  for (int i = 0; i < qso::kKeyCount; ++i) {
    std::snprintf(labels[i], sizeof labels[i], "%s", qso::kKeyLabels[i]);
    ptrs[i] = labels[i];
  }
  sc.term.then([&] {
    // 24 columns by 11 lines at line 8, column 28.
    EXPECT_EQ(sc.term.ch(7, 27), 0xDA);
    // The corners include the frame: columns 27 to 50 make 24 and rows 7 to 17 make 11.
    EXPECT_EQ(sc.term.ch(7, 50), 0xBF);
    EXPECT_EQ(sc.term.ch(17, 27), 0xC0);
    EXPECT_EQ(sc.term.ch(17, 50), 0xD9);
    EXPECT_EQ(sc.term.text(8, 28, 22), " Report Key Selection ");
    EXPECT_EQ(sc.term.text(16, 28, 19), "Received QSL (Y/N)?");
  });
  sc.term.keys({ks::Down, ks::Down, ks::Enter});
  // The next time the highlight starts on the last choice; Esc means key 1.
  sc.term.then([&] { EXPECT_EQ(sc.term.text(12, 28, 10), "CALL SIGN:"); });
  sc.term.key(ks::Esc);
  sc.term.then([&] { EXPECT_EQ(sc.term.text(10, 28, 10), "CONTACT #:"); });
  sc.term.key(ks::Enter);
  // Choices count from 1, so a result that was never assigned shows up as 0.
  int first = 0, second = 0, third = 0;
  sc.run([&] {
    first = report_key_select(ptrs, qso::kKeyCount);
    second = report_key_select(ptrs, qso::kKeyCount);
    third = report_key_select(ptrs, qso::kKeyCount);
  });
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(third, 1);
}

// The 25 labels fill columns of 10, 10 and 5, each starting 11 columns after the last: ten
// characters and a gap.
TEST(ReportKeySelect, ManyLabelsAreCutAndSetInColumns) {
  qlogtest::Scenario sc;
  char labels[25][24];
  char* ptrs[25];
  for (int i = 0; i < 25; ++i) {
    // Each label has 15 characters and the cut to ten removes its number, so on the screen only
    // the position tells the entries apart.
    std::snprintf(labels[i], sizeof labels[i], "Label number %02d", i);
    ptrs[i] = labels[i];
  }
  sc.term.then([&] {
    // Three columns of at most ten, 34 wide and 14 high, at line 8, column 23.
    EXPECT_EQ(sc.term.ch(7, 22), 0xDA);
    EXPECT_EQ(sc.term.ch(7, 55), 0xBF);
    EXPECT_EQ(sc.term.ch(20, 22), 0xC0);
    EXPECT_EQ(sc.term.text(10, 34, 10), "Label numb");  // entry 10
    // Counted from 0, entry 24 is in column 24 / 10 = 2 at place 24 % 10 = 4, which gives screen
    // column 23 + 2 * 11 = 45 and row 10 + 4 = 14.
    EXPECT_EQ(sc.term.text(14, 45, 10), "Label numb");  // entry 24
  });
  sc.term.key(ks::Esc);
  int got = 0;
  sc.run([&] { got = report_key_select(ptrs, 25); });
  EXPECT_EQ(got, 1);
  // The cut is made in the caller's own buffer, so the full text is gone after the call.
  EXPECT_STREQ(labels[3], "Label numb");
}

}  // namespace
