// SPDX-License-Identifier: MIT
// The full report program run whole on the scripted terminal: the first page
// of the example compared with the golden page, page breaks and numbers, and
// a call sign that fills the width.
#include <string>
#include <vector>

#include "programs/fullrep/fullrep.h"
#include "qso/contact_log.h"
#include "qso/kept.h"
#include "recmgr/recmgr.h"
#include "tests/support/report_fixture.h"

namespace {

using reptest::Contact;
using reptest::lines_of;
namespace ks = platform::ks;

// Wednesday 15 January 1992.
void fix_clock(qlogtest::Scenario& sc) { qlogtest::fix_clock(sc, 92, 0, 15, 12); }

Contact example() {
  Contact c;
  c.no = 42;
  c.comment1 = "FIRST CONTACT WITH THIS STATION";
  return c;
}

platform::ProgramEnded run_fullrep(qlogtest::Scenario& sc) {
  sc.term.key(ks::Esc);
  return sc.run([] { fullrep::run(); });
}

// Line numbers (from 0) of the page headings and their page numbers.
std::vector<std::pair<size_t, std::string>> headings_in(const std::vector<std::string>& lines) {
  std::vector<std::pair<size_t, std::string>> out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Date: 01/15/92", 0) == 0) out.emplace_back(i, lines[i].substr(72));
  return out;
}

size_t blocks_in(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind(" CONTACT #:", 0) == 0;
  return n;
}

TEST(FullrepPage, ExampleMatchesTheGoldenPage) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  reptest::write_log({example()});
  reptest::print_to_file(sc.term, "FULL");
  auto end = run_fullrep(sc);
  EXPECT_TRUE(end.exec);
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
  EXPECT_EQ(sc.read_file("FULL.TXT"), reptest::golden("fullrep_example.txt"));
}

// Controls in stored fields (an escape sequence an older import let in)
// never reach a report file or a print job: each is one '?', so the columns
// stay, and the code page's letters are kept.
TEST(FullrepPage, ControlsInFieldsNeverReachAFileOrAPrintJob) {
  Contact c = example();
  c.emission = "\x1b[2J";
  c.comment1 = "\x1b]52;c;aGk=\x07 clipboard";
  c.comment2 = "Caf\x82 \x9b\x7f";
  for (const char* to : {"FULL.TXT", "printed.out"}) {
    SCOPED_TRACE(to);
    qlogtest::Scenario sc;
    fix_clock(sc);
    reptest::write_log({c});
    if (std::string(to) == "FULL.TXT") {
      reptest::print_to_file(sc.term, "FULL");
    } else {
      sc.os.printer_command = "cat > printed.out";
      sc.term.key(ks::Enter).key(ks::chr('P'));
      sc.term.then([] {});
    }
    run_fullrep(sc);
    std::string got = sc.read_file(to);
    for (char ch : got) {
      auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(b == '\n' || b == '\f' || (b >= 0x20 && b != 0x7F)) << int{b};
    }
    EXPECT_NE(got.find("EMISSION: ?[2J  "), std::string::npos) << got;
    EXPECT_NE(got.find("COMMENT #1:  ?]52;c;aGk=? clipboard\n"), std::string::npos);
    EXPECT_NE(got.find("COMMENT #2:  Caf\x82 \x9b?\n"), std::string::npos);
  }
}

// A contact's kept fields under its block, one a line, in the report's code
// page (a control is a space); a contact without any prints as before.
TEST(FullrepPage, KeptFieldsUnderTheirContact) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  Contact plain = example();
  plain.no = 43;
  reptest::write_log({example(), plain});
  {
    qso::ContactLog log;
    ASSERT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
    qso::ContactRecord r{};
    ASSERT_TRUE(log.first(qso::Key::Number, r).ok());
    std::string kept;
    qso::append_kept(kept, "GRIDSQUARE", "JO62qm");
    qso::append_kept(kept, "NAME", "Gr\xC3\xBC\xC3\x9F" "e \x1b[2J");
    qso::append_kept(kept, "USERDEF", "MYFIELD", 'N');
    qso::append_kept(kept, "MYFIELD", "42", 'N');
    qso::append_kept(kept, "DXCC", "230");
    qso::append_kept(kept, "APP_QLOG_PLACE", "DXCC=230");
    ASSERT_TRUE(log.update(r, kept).ok());
  }
  recmgr::reset_state();
  data::reset_state();
  reptest::print_to_file(sc.term, "FULL");
  run_fullrep(sc);
  const std::string got = sc.read_file("FULL.TXT");
  EXPECT_NE(got.find("COMMENT #2:  \n"
                     "  GRIDSQUARE: JO62qm\n"
                     "  NAME: Gr\x81\xE1" "e  [2J\n"
                     "  MYFIELD: 42\n"
                     "  DXCC: 230\n"
                     "----"),
            std::string::npos)
      << got;
  // The second contact's block is the example's, as the golden page has it.
  const std::string golden = reptest::golden("fullrep_example.txt");
  const size_t from = golden.find(" CONTACT #:");
  ASSERT_NE(from, std::string::npos);
  const std::string block = golden.substr(from, golden.find("-----") - from + 80);
  std::string second = block;
  second.replace(second.find("42"), 2, "43");
  EXPECT_NE(got.find(second), std::string::npos) << got;
}

// A contact with a band and no frequency shows the band where the
// frequency goes, without the unit.
TEST(FullrepPage, ABandWithoutAFrequencyShowsWhereTheFrequencyGoes) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  Contact band = example();
  band.frequency = 0;
  reptest::write_log({band});
  std::string kept;
  qso::append_kept(kept, "BAND", "40");
  reptest::keep(42, kept);
  reptest::print_to_file(sc.term, "FULL");
  run_fullrep(sc);
  const std::string got = sc.read_file("FULL.TXT");
  EXPECT_NE(got.find("\n FREQUENCY:        40m            EMISSION: SSB         POWER (WATTS):    100\n"),
            std::string::npos)
      << got;
}

TEST(FullrepPage, PageSizesAndNumbers) {
  struct Case {
    const char* what;
    int contacts;
    size_t lines;
    std::vector<std::pair<size_t, std::string>> headings;
  };
  const Case cases[] = {
      {"an empty log: the heading and 64 empty lines", 0, 66, {{0, "Page   1"}}},
      {"eight contacts fill the page; close adds one empty line", 8, 67, {{0, "Page   1"}}},
      {"the ninth starts page 2", 9, 132, {{0, "Page   1"}, {66, "Page   2"}}},
  };
  for (const Case& c : cases) {
    qlogtest::Scenario sc;
    fix_clock(sc);
    reptest::write_log(reptest::numbered(c.contacts));
    reptest::print_to_file(sc.term, "P");
    run_fullrep(sc);
    auto lines = lines_of(sc.read_file("P.TXT"));
    EXPECT_EQ(lines.size(), c.lines) << c.what;
    EXPECT_EQ(headings_in(lines), c.headings) << c.what;
    EXPECT_EQ(blocks_in(lines), static_cast<size_t>(c.contacts)) << c.what;
    if (c.contacts == 0) {
      for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << i;
    }
  }
}

TEST(FullrepPage, PrintingTwiceRestartsAtPageOne) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  reptest::write_log({example()});
  reptest::print_to_file(sc.term, "FIRST");
  reptest::print_to_file(sc.term, "SECOND");
  run_fullrep(sc);
  EXPECT_EQ(sc.read_file("FIRST.TXT"), reptest::golden("fullrep_example.txt"));
  EXPECT_EQ(sc.read_file("SECOND.TXT"), reptest::golden("fullrep_example.txt"));
}

TEST(FullrepPage, NineCharacterCallSignEndsInColumn80) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  Contact c = example();
  c.call = "VP2MABCDE";
  reptest::write_log({c});
  reptest::print_to_file(sc.term, "WIDE");
  // On the screen the block's first line takes exactly one line.
  sc.term.key(ks::Enter).key(ks::chr('S'));
  sc.term.then([&] {
    EXPECT_EQ(sc.term.text(2, 60, 20), "CALL SIGN: VP2MABCDE");
    EXPECT_EQ(sc.term.text(3, 0, 11), "BEGIN TIME:");
  });
  sc.term.keys({ks::Enter, ks::Enter});  // the pause, the end of the report
  run_fullrep(sc);
  EXPECT_EQ(sc.term.keys_left(), 0u);
  auto lines = lines_of(sc.read_file("WIDE.TXT"));
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[2].size(), 80u);
  EXPECT_EQ(lines[2].substr(71), "VP2MABCDE");
  EXPECT_EQ(lines[3].rfind("BEGIN TIME:", 0), 0u);
}

TEST(FullrepPage, AnEarlierLogPrintsTheGoldenPage) {
  qlogtest::Scenario sc;
  fix_clock(sc);
  reptest::write_earlier_log({example()});
  reptest::print_to_file(sc.term, "FULL");
  run_fullrep(sc);
  EXPECT_EQ(sc.read_file("FULL.TXT"), reptest::golden("fullrep_example.txt"));
}

// A call longer than 9 characters moves left with its label: the line keeps
// its 80 columns and the date beside it stays.
TEST(FullrepPage, LongCallSignsEndInColumn80) {
  const char* calls[] = {"SV1/SV5FRI", "HB0/OK6DJ/P", "LA5WNA/QRP/P", "OL90ITALIA", "R1943STALINGRAD"};
  qlogtest::Scenario sc;
  fix_clock(sc);
  std::vector<Contact> log;
  for (const char* call : calls) {
    Contact c = example();
    c.no = int(log.size()) + 1;
    c.call = call;
    log.push_back(c);
  }
  reptest::write_log(log);
  reptest::print_to_file(sc.term, "LONG");
  run_fullrep(sc);
  auto lines = lines_of(sc.read_file("LONG.TXT"));
  size_t seen = 0;
  for (const std::string& l : lines) {
    if (l.rfind(" CONTACT #:", 0) != 0) continue;
    ASSERT_LT(seen, std::size(calls));
    std::string want = std::string("CALL SIGN: ") + calls[seen++];
    EXPECT_EQ(l.size(), 80u) << l;
    EXPECT_EQ(l.substr(80 - want.size()), want) << l;
    EXPECT_EQ(l.substr(38, 14), "DATE: 12/31/91") << l;
  }
  EXPECT_EQ(seen, std::size(calls));
}

TEST(FullrepScreen, Title) {
  qlogtest::Scenario sc;
  sc.term.then([&] { EXPECT_EQ(sc.term.text(0, 34, 11), "Full Report"); });
  auto end = run_fullrep(sc);
  EXPECT_EQ(end.path, "/opt/qlog/self/logmenu");
}

}  // namespace
