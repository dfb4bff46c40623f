// SPDX-License-Identifier: MIT
// The quick report program run whole on the scripted terminal: its pages
// written to a disk file, compared with the golden page character for
// character, and the menu actions that shape a report.
#include <cctype>
#include <string>
#include <vector>

#include "programs/listrep/listrep.h"
#include "qso/kept.h"
#include "tests/support/contacts.h"
#include "tests/support/report_fixture.h"

namespace {

using reptest::Contact;
using reptest::lines_of;
namespace ks = platform::ks;

const std::vector<std::string>& golden_page() {
  static const std::vector<std::string> page = lines_of(reptest::golden("listrep_example.txt"));
  return page;
}

std::vector<std::string> heading() {
  return {golden_page().begin(), golden_page().begin() + 4};
}

// Runs listrep with the keys already scripted, then Esc back to the menu.
platform::ProgramEnded run_listrep(qlogtest::Scenario& sc) {
  sc.term.key(ks::Esc);
  return sc.run([] { listrep::run(); });
}

// The call sign column of each contact line, in file order.
std::vector<std::string> calls_in(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.size() > 20 && std::isdigit(static_cast<unsigned char>(l[0])) && l[2] == '/') {
      std::string call = l.substr(11, 9);
      out.push_back(call.substr(0, call.find_last_not_of(' ') + 1));
    }
  return out;
}

TEST(ListrepPage, ExampleContactMatchesTheGoldenPage) {
  qlogtest::Scenario sc;
  reptest::write_log({Contact{}});
  reptest::print_to_file(sc.term, "QUICK");
  auto end = run_listrep(sc);
  EXPECT_TRUE(end.exec);
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(sc.read_file("QUICK.TXT"), reptest::golden("listrep_example.txt"));
}

// A log of the build before 15-character calls is widened when the report
// opens it, and prints its page byte for byte as that build did.
TEST(ListrepPage, AnEarlierLogPrintsTheGoldenPage) {
  qlogtest::Scenario sc;
  reptest::write_earlier_log({Contact{}});
  reptest::print_to_file(sc.term, "QUICK");
  run_listrep(sc);
  EXPECT_EQ(sc.read_file("QUICK.TXT"), reptest::golden("listrep_example.txt"));
  EXPECT_EQ(qlogtest::read_log().size(), 1u) << "the log reads as this build's";
}

// A call longer than its 9 columns is printed whole; what follows moves on
// only until the gaps between the columns take the overflow up.
TEST(ListrepPage, LongCallsPrintedWholeTheRestOfTheLineInPlace) {
  struct Case {
    const char* call;
    const char* line;
  };
  const Case cases[] = {
      {"N0CALL", "12/31/91   N0CALL     1430   599   579        14.25     SSB       100   Y    N"},
      {"VP2MABCDE", "12/31/91   VP2MABCDE  1430   599   579        14.25     SSB       100   Y    N"},
      {"SV1/SV5FRI", "12/31/91   SV1/SV5FRI 1430   599   579        14.25     SSB       100   Y    N"},
      {"DU7/PA0HIP", "12/31/91   DU7/PA0HIP 1430   599   579        14.25     SSB       100   Y    N"},
      {"HB0/OK6DJ/P", "12/31/91   HB0/OK6DJ/P 1430  599   579        14.25     SSB       100   Y    N"},
      {"LA5WNA/QRP/P", "12/31/91   LA5WNA/QRP/P 1430 599   579        14.25     SSB       100   Y    N"},
      {"R1943STALINGRAD", "12/31/91   R1943STALINGRAD 1430 599 579       14.25     SSB       100   Y    N"},
  };
  qlogtest::Scenario sc;
  std::vector<Contact> log;
  for (const Case& c : cases) {
    Contact k;
    k.no = int(log.size()) + 1;
    k.call = c.call;
    log.push_back(k);
  }
  reptest::write_log(log);
  reptest::print_to_file(sc.term, "LONG");
  run_listrep(sc);
  auto lines = lines_of(sc.read_file("LONG.TXT"));
  ASSERT_GE(lines.size(), 4 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[4 + i], cases[i].line) << cases[i].call;
    EXPECT_LE(lines[4 + i].size(), 80u) << cases[i].call;
    EXPECT_EQ(lines[4 + i].substr(42), lines[4].substr(42)) << "from the frequency on in place: " << cases[i].call;
  }
}

TEST(ListrepPage, ControlsInAFieldAreOneQuestionMarkEach) {
  qlogtest::Scenario sc;
  Contact c;
  c.emission = "\x1b[2J";
  reptest::write_log({c});
  reptest::print_to_file(sc.term, "QUICK");
  run_listrep(sc);
  std::string want = reptest::golden("listrep_example.txt");
  size_t at = want.find("SSB ");
  ASSERT_NE(at, std::string::npos);
  want.replace(at, 4, "?[2J");
  EXPECT_EQ(sc.read_file("QUICK.TXT"), want);
}

// A contact with a band and no frequency (a confirmation service's) shows
// its band where the frequency goes, right-aligned as the number would be;
// one without either shows 0.00 as before.
TEST(ListrepPage, ABandWithoutAFrequencyShowsWhereTheFrequencyGoes) {
  qlogtest::Scenario sc;
  Contact band, none;
  band.no = 2;
  band.call = "W1AW";
  band.frequency = 0;
  none.no = 3;
  none.call = "DL1ABC";
  none.frequency = 0;
  reptest::write_log({Contact{}, band, none});
  std::string kept;
  qso::append_kept(kept, "BAND", "20M");
  qso::append_kept(kept, "GRIDSQUARE", "FN31");
  reptest::keep(2, kept);
  reptest::print_to_file(sc.term, "QUICK");
  run_listrep(sc);
  EXPECT_EQ(sc.read_file("QUICK.TXT"), reptest::golden("listrep_band.txt"));
}

TEST(ListrepPage, PageSizes) {
  struct Case {
    const char* what;
    int contacts;
    size_t lines;                 // in the file
    std::vector<size_t> headings; // first line of each heading, from 0
  };
  const Case cases[] = {
      {"an empty log is one page of heading and 62 empty lines", 0, 66, {0}},
      {"62 contacts fill the page; close adds one empty line", 62, 67, {0}},
      {"the 63rd contact starts page 2", 63, 132, {0, 66}},
  };
  for (const Case& c : cases) {
    qlogtest::Scenario sc;
    reptest::write_log(reptest::numbered(c.contacts));
    reptest::print_to_file(sc.term, "P");
    run_listrep(sc);
    auto lines = lines_of(sc.read_file("P.TXT"));
    ASSERT_EQ(lines.size(), c.lines) << c.what;
    std::vector<size_t> found;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == heading()[0]) {
        found.push_back(i);
        for (int h = 1; h < 4; ++h) EXPECT_EQ(lines[i + h], heading()[h]) << c.what;
      }
    EXPECT_EQ(found, c.headings) << c.what;
    EXPECT_EQ(calls_in(lines).size(), static_cast<size_t>(c.contacts)) << c.what;
    // Everything after the last contact is empty.
    size_t last = c.contacts == 0 ? 3 : 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (!calls_in({lines[i]}).empty()) last = i;
    for (size_t i = last + 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << c.what << " " << i;
  }
}

TEST(ListrepPage, PrinterGetsTheSamePageAsOneJob) {
  qlogtest::Scenario sc;
  sc.os.printer_command = "cat >> jobs.out; echo END >> jobs.out";
  reptest::write_log({Contact{}});
  sc.term.key(ks::Enter).key(ks::chr('P')).then([] {});
  run_listrep(sc);
  EXPECT_EQ(sc.read_file("jobs.out"), reptest::golden("listrep_example.txt") + "END\n");
  EXPECT_FALSE(sc.exists("PRN"));
}

TEST(ListrepPage, PrintingTwiceStartsWithTheHeadingAtOnce) {
  qlogtest::Scenario sc;
  reptest::write_log({Contact{}});
  reptest::print_to_file(sc.term, "FIRST");
  reptest::print_to_file(sc.term, "SECOND");
  run_listrep(sc);
  EXPECT_EQ(sc.read_file("FIRST.TXT"), reptest::golden("listrep_example.txt"));
  EXPECT_EQ(sc.read_file("SECOND.TXT"), reptest::golden("listrep_example.txt"));
}

std::vector<Contact> unordered_calls() {
  Contact a, b, c;
  a.no = 1, a.call = "W1AW";
  b.no = 2, b.call = "K1ABC";
  c.no = 3, c.call = "N0CALL";
  return {a, b, c};
}

TEST(ListrepKeys, AlternateKeyOrdersByCallSign) {
  qlogtest::Scenario sc;
  reptest::write_log(unordered_calls());
  sc.term.key(ks::chr('S')).keys({ks::Down, ks::Down, ks::Enter});
  reptest::print_to_file(sc.term, "BYCALL");
  run_listrep(sc);
  EXPECT_EQ(calls_in(lines_of(sc.read_file("BYCALL.TXT"))),
            (std::vector<std::string>{"K1ABC", "N0CALL", "W1AW"}));
}

TEST(ListrepKeys, EscInTheKeySelectionGoesBackToTheContactNumber) {
  qlogtest::Scenario sc;
  reptest::write_log(unordered_calls());
  sc.term.key(ks::chr('S')).keys({ks::Down, ks::Down, ks::Enter});
  sc.term.key(ks::chr('S')).key(ks::Esc);
  reptest::print_to_file(sc.term, "BYNUM");
  run_listrep(sc);
  EXPECT_EQ(calls_in(lines_of(sc.read_file("BYNUM.TXT"))),
            (std::vector<std::string>{"W1AW", "K1ABC", "N0CALL"}));
}

TEST(ListrepKeys, CallSignRange) {
  qlogtest::Scenario sc;
  std::vector<Contact> log(4);
  const char* calls[] = {"K1AAA", "K8AAA", "A1AAA", "K7ZZZ"};
  for (int i = 0; i < 4; ++i) log[i].no = i + 1, log[i].call = calls[i];
  reptest::write_log(log);
  sc.term.key(ks::chr('R')).key(ks::chr('C'));
  sc.term.type("K1").key(ks::Enter).type("K8").key(ks::Enter).key(ks::Esc);
  reptest::print_to_file(sc.term, "RANGE");
  run_listrep(sc);
  EXPECT_EQ(calls_in(lines_of(sc.read_file("RANGE.TXT"))),
            (std::vector<std::string>{"K1AAA", "K7ZZZ"}));
}

TEST(ListrepRun, PaperAlignmentFromTheMenu) {
  qlogtest::Scenario sc;
  sc.term.key(ks::chr('C')).key(ks::Enter);  // YES to the test run
  sc.term.key(ks::chr('D')).type("ALIGN").key(ks::Enter);
  sc.term.key(ks::chr('N'));  // no second test run
  run_listrep(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(sc.read_file("ALIGN.TXT"), reptest::golden("test_run.txt"));
}

TEST(ListrepRun, MissingLogFile) {
  qlogtest::Scenario sc;
  reptest::print_to_file(sc.term, "NONE");
  sc.term.then([&] { EXPECT_NE(sc.term.text(23).find("Can't Find File"), std::string::npos); });
  sc.term.key(ks::Enter);
  run_listrep(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_EQ(lines_of(sc.read_file("NONE.TXT")).size(), 1u);  // only the closing line feed
}

TEST(ListrepRun, EscBetweenRecordsAbortsAndFillsThePage) {
  qlogtest::Scenario sc;
  reptest::write_log(reptest::numbered(5));
  // Esc typed ahead while the report runs.
  sc.term.key(ks::Enter).key(ks::chr('D')).type("ABORT").key(ks::Enter).key(ks::Esc);
  sc.term.then([&] { EXPECT_NE(sc.term.text(23).find("Report Program Aborted"), std::string::npos); });
  sc.term.key(ks::Enter);
  run_listrep(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  auto lines = lines_of(sc.read_file("ABORT.TXT"));
  EXPECT_EQ(lines.size(), 66u);
  EXPECT_TRUE(calls_in(lines).empty());
}

TEST(ListrepScreen, StartScreenAndScreenReport) {
  qlogtest::Scenario sc;
  reptest::write_log({Contact{}});
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(0, 33, 12), "Quick Report");
    EXPECT_EQ(sc.term.text(8, 29, 16), "PRINT THE REPORT");
    EXPECT_EQ(sc.term.text(16, 29, 4), "eXit");
  });
  sc.term.key(ks::Enter).key(ks::chr('S'));
  sc.term.then([&] {
    for (int r = 0; r < 4; ++r) EXPECT_EQ(sc.term.text(r), heading()[r] + std::string(80 - heading()[r].size(), ' '));
    EXPECT_EQ(sc.term.text(4, 0, 78), golden_page()[4]);
    EXPECT_EQ(sc.term.text(21, 0, 10), std::string(10, ' '));
    EXPECT_EQ(sc.term.text(23, 59, 17), "CR More  Esc Exit");
  });
  // Empty lines at the top of a screen are not shown: the rest of the page
  // leaves the next screen empty.
  sc.term.key(ks::Enter);
  sc.term.then([&] { EXPECT_EQ(sc.term.text(23, 54, 22), "End of Report - hit CR"); });
  sc.term.key(ks::Enter);
  run_listrep(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  EXPECT_FALSE(sc.exists("CON"));
}

}  // namespace
