// SPDX-License-Identifier: MIT
// logstat on a fixture log of known standings, on both back ends.
#include "programs/logstat/logstat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "qso/awards.h"
#include "recmgr/recmgr.h"
#include "tests/support/cli.h"
#include "tests/support/contacts.h"
#include "tests/support/helpers.h"

namespace {

using qlogtest::CliResult;

// Built on the source folder fixed at compile time, so fixtures are found whatever the current
// folder is.
std::string source(const std::string& rel) { return std::string(QLOG_SOURCE_DIR) + "/" + rel; }

using qlogtest::read_text;

// Runs logstat inside the test process and captures its output and exit code. The record manager's
// state is reset afterwards, so that a second run in the same test opens the log afresh, as a new
// process would.
CliResult logstat_run(std::vector<std::string> args) {
  CliResult r = qlogtest::run_cli("logstat", std::move(args), [](int argc, char** argv, std::FILE* out, std::FILE* err) {
    return logstat::run(argc, argv, out, err);
  });
  recmgr::reset_state();
  return r;
}

// A log imported from a fixture file (under the sources) by logadif.
class LogstatOf : public qlogtest::BackendTest {
 protected:
  // Only the pointer is kept, so the name must outlive the fixture; the derived classes pass
  // string literals.
  explicit LogstatOf(const char* adi) : adi_(adi) {}
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to check for it
    // and stop before it imports into a back end that is not there.
    if (IsSkipped()) return;
    // The shipped country file as the log folder's copy: the page then names
    // it "cty.dat" wherever the sources are.
    std::ofstream(sc.path("cty.dat"), std::ios::binary) << read_text(source("share/qlog/cty.dat"));
    // The log under test is made by logadif's own import and not written directly, so the
    // standings also depend on what the import keeps. A failed import ends SetUp with its error
    // text.
    CliResult r = qlogtest::logadif_run({"import", source(adi_)});
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  // Unsets QLOG_CTY, so that a value in the developer's environment cannot replace the cty.dat
  // copied into the log folder.
  qlogtest::EnvVar setting{"QLOG_CTY", std::nullopt};
  qlogtest::Scenario sc;

 private:
  const char* adi_;
};

class Logstat : public LogstatOf {
 protected:
  Logstat() : LogstatOf("tests/fixtures/logstat/log.adi") {}
};

TEST_P(Logstat, TextAndCsvMatchTheKnownStandings) {
  CliResult text = logstat_run({});
  ASSERT_EQ(text.rc, 0) << text.err;
  std::string golden = read_text(source("tests/golden/logstat_standings.txt"));
  // The postgres page names its source differently, so that text is swapped in the golden copy.
  // The 9 is the length of "(QLOG.DAT". If the golden file lost that text, find would give npos
  // and replace would throw.
  if (GetParam() == "postgres") golden.replace(golden.find("(QLOG.DAT"), 9, "(the server log QLOG.DAT");
  EXPECT_EQ(text.out, golden);
  std::istringstream lines(text.out);
  // Counts bytes without the newline, so a line of exactly 80 passes.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;

  CliResult csv = logstat_run({"--csv"});
  ASSERT_EQ(csv.rc, 0) << csv.err;
  // The CSV is compared unchanged on both back ends, so it must not name where the log is kept.
  EXPECT_EQ(csv.out, read_text(source("tests/golden/logstat_standings.csv")));
}

TEST_P(Logstat, ThePageIsWholeAndSelfContained) {
  CliResult r = logstat_run({"--html", sc.path("page.html")});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::string page = sc.read_file("page.html");
  size_t svgs = 0;
  // Each search starts one past the last match, so every chart is counted once.
  for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) ++svgs;
  EXPECT_EQ(svgs, 3u);
  for (const char* id : {"id=\"years\"", "id=\"bands\"", "id=\"fields\""})
    EXPECT_NE(page.find(id), std::string::npos) << id;
  // Nothing fetched, nothing run.
  for (const char* never : {"<script", "src=", "href=", "url(", "@import"})
    EXPECT_EQ(page.find(never), std::string::npos) << never;
  EXPECT_NE(page.find("<td class=\"l\">United States of America</td>"), std::string::npos);
  // The closing tag and its newline are 8 characters, so this holds only when they are the very
  // end of the page, with nothing cut off or added after them.
  EXPECT_EQ(page.rfind("</html>\n"), page.size() - 8);

  // Never over the log itself.
  if (GetParam() != "sqlite") return;
  // Here the output path is the log file in the current folder. The refusal must come before the
  // file is opened for writing, and the plain run at the end shows that the log can still be read.
  r = logstat_run({"--html", "QLOG.DAT"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("is the log itself"), std::string::npos) << r.err;
  EXPECT_EQ(logstat_run({}).rc, 0);
}

// The parameter itself becomes the test name's suffix, so a back end's name may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Logstat, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// States, grids, LoTW and eQSL flags, and entities and zones a file gives,
// as contacts keep them.
class LogstatKept : public LogstatOf {
 protected:
  LogstatKept() : LogstatOf("tests/fixtures/logstat/kept.adi") {}
};

TEST_P(LogstatKept, StatesGridsAndServicesCountByTheAwardRules) {
  CliResult text = logstat_run({});
  ASSERT_EQ(text.rc, 0) << text.err;
  std::string golden = read_text(source("tests/golden/logstat_kept.txt"));
  if (GetParam() == "postgres") golden.replace(golden.find("(QLOG.DAT"), 9, "(the server log QLOG.DAT");
  EXPECT_EQ(text.out, golden);
  CliResult csv = logstat_run({"--csv"});
  ASSERT_EQ(csv.rc, 0) << csv.err;
  EXPECT_EQ(csv.out, read_text(source("tests/golden/logstat_kept.csv")));
}

INSTANTIATE_TEST_SUITE_P(Backends, LogstatKept, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(LogstatPage, EscapesWhatItShows) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  // The setting can name odd.dat before the file exists, because it is only read when logstat
  // runs.
  qlogtest::EnvVar setting("QLOG_CTY", sc.path("odd.dat"));
  // A name with HTML in it, and a C1 control (CSI) that a terminal would obey.
  std::ofstream(sc.path("odd.dat")) << "<b>Tom & \"Jerry's\"</b>\xc2\x9b:  05:  08:  NA:  37.60:  91.87:  5.0:  K:\n"
                                       "    K;\n";
  // The country file has one entity with prefix K, so this call falls under it and the odd name
  // has to appear in every output.
  qlogtest::write_contacts(
      {qlogtest::contact({.no = 1, .date = "240101", .call = "K1ABC", .freq = 14.2f, .emission = "SSB"})});
  // Drops what writing the contacts left open, so that logstat starts from the stored log.
  recmgr::reset_state();
  CliResult r = logstat_run({"--html", sc.path("page.html")});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::string page = sc.read_file("page.html");
  EXPECT_EQ(page.find("<b>Tom"), std::string::npos);
  // The escaped form is required as well as the raw one forbidden; a page that simply dropped the
  // name would pass the first check alone.
  EXPECT_NE(page.find("&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt;"), std::string::npos);
  // Text and CSV are not HTML, so the tags stay as they are, but the control character must go.
  // The failure message shows the argument count: 0 is the text run, 1 the CSV run.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"--csv"}}) {
    CliResult out = logstat_run(args);
    ASSERT_EQ(out.rc, 0) << out.err;
    EXPECT_NE(out.out.find("<b>Tom"), std::string::npos);
    EXPECT_EQ(out.out.find("\xc2\x9b"), std::string::npos) << args.size();
  }
  EXPECT_EQ(page.find("\xc2\x9b"), std::string::npos);
}

TEST(LogstatErrors, SaysWhyAndWritesNothing) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  // A readable country file, so that the missing log is the only reason to fail. The page must not
  // be left behind, even empty.
  qlogtest::EnvVar setting("QLOG_CTY", source("tests/fixtures/cty/big-cty-extract.dat"));
  CliResult r = logstat_run({"--html", sc.path("page.html")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("there is no log here"), std::string::npos) << r.err;
  EXPECT_FALSE(sc.exists("page.html"));

  // There is still no log, yet the error has to name the setting.
  setting.set(sc.path("missing.dat"));
  r = logstat_run({});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("QLOG_CTY names"), std::string::npos) << r.err;

  // An unknown option, and --html without its file name, give the same exit code 2 as a failed
  // run; only --help ends with 0.
  EXPECT_EQ(logstat_run({"--bogus"}).rc, 2);
  EXPECT_EQ(logstat_run({"--html"}).rc, 2);
  CliResult help = logstat_run({"--help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("Usage: logstat"), std::string::npos);
}

// What a contact keeps confirms it: the record's card, the services' flags
// Y or V; states and grid fields as the awards count them.
TEST(AwardRules, KeptFlagsStatesAndGridFields) {
  qso::ContactRecord rec;
  // A zeroed record has no card, so the flags in the table below come from the kept text alone.
  std::memset(&rec, 0, sizeof rec);
  struct {
    const char* kept;
    unsigned want;
  } flags[] = {
      {"", 0},
      {"<LOTW_QSL_RCVD:1>Y", awards::kLotw},
      {"<LOTW_QSL_RCVD:1>v<EQSL_QSL_RCVD:1>Y", awards::kLotw | awards::kEqsl},
      {"<LOTW_QSL_RCVD:1>N<EQSL_QSL_RCVD:1>R<QSL_RCVD:1>Y", 0},  // the record's card is the card
      {"<LOTW_QSL_RCVD:2>YY<LOTW_QSLRDATE:8>20240101", 0},
  };
  // The value must be a single Y or V in either case: "v" counts, while "YY" with length 2 gives
  // 0. A kept QSL_RCVD of Y adds nothing, as the card comes only from gotqsl.
  for (const auto& f : flags) EXPECT_EQ(awards::confirmations(rec, f.kept), f.want) << f.kept;
  rec.gotqsl = 'Y';
  EXPECT_EQ(awards::confirmations(rec, "<EQSL_QSL_RCVD:1>Y"), unsigned{awards::kCard | awards::kEqsl});

  struct {
    const char* state;
    int entity;
    const char* want;
  } states[] = {{"CT", 291, "CT"}, {"ct", 291, "CT"}, {" NY ", 291, "NY"}, {"DC", 291, "MD"},
                {"AK", 6, "AK"},   {"HI", 110, "HI"}, {"ON", 1, ""},       {"CT", 1, ""},
                {"XX", 291, ""},   {"", 291, ""},     {"MAS", 291, ""}};
  // Blanks are trimmed and case is ignored, so " NY " gives NY, and DC counts as MD. The state
  // must also fit the entity: CT gives CT with 291 but nothing with 1.
  for (const auto& s : states) EXPECT_EQ(awards::was_state(s.state, s.entity), s.want) << s.state << s.entity;

  struct {
    const char* grid;
    const char* want;
  } grids[] = {{"FN31pr", "FN31"}, {"fn31", "FN31"}, {"RR99", "RR99"}, {"SS00", ""},
               {"FN3", ""},        {"F N31", ""},    {"", ""},         {"JO62qm12", "JO62"}};
  // The result is the first four characters in upper case. Letters run from A to R, so RR99 is the
  // last field and SS00 gives nothing, as do a short grid and one with a blank inside.
  for (const auto& g : grids) EXPECT_EQ(awards::vucc_field(g.grid), g.want) << g.grid;
}

// Which confirmations each award counts, and the mode groups.
TEST(AwardRules, ConfirmationsAndGroups) {
  qso::ContactRecord rec;
  std::memset(&rec, 0, sizeof rec);
  EXPECT_EQ(awards::confirmations(rec), 0u);
  rec.gotqsl = 'Y';
  EXPECT_EQ(awards::confirmations(rec), unsigned{awards::kCard});
  // The loop casts each index to an Award, so the enumerators must run from 0 without gaps. A new
  // award that counts eQSL would fail here.
  for (int a = 0; a < awards::kAwardCount; ++a) {
    EXPECT_TRUE(awards::confirmed_for(awards::Award(a), awards::kCard)) << a;
    EXPECT_TRUE(awards::confirmed_for(awards::Award(a), awards::kLotw)) << a;
    EXPECT_FALSE(awards::confirmed_for(awards::Award(a), awards::kEqsl)) << a;
  }
  struct {
    const char* emission;
    int group;
  } modes[] = {{"CW", awards::kCw},   {"PCW", awards::kCw},    {"USB", awards::kPhone}, {"FM", awards::kPhone},
               {"SSTV", awards::kPhone}, {"DMR", awards::kPhone}, {"FT8", awards::kData}, {"FT4", awards::kData},
               {"RTTY", awards::kData}, {"psk3", awards::kData}, {"XYZ", -1},          {"", -1}};
  // The length is passed along because the emission need not end in a null. Case is ignored, as
  // psk3 shows, and an unknown or empty mode gives -1, not a default group.
  for (const auto& m : modes) EXPECT_EQ(awards::mode_group(m.emission, std::strlen(m.emission)), m.group) << m.emission;
  // The two ends of the band table, then a frequency above it, which gives -1 and must not be used
  // as an index.
  EXPECT_EQ(awards::band_index(1.83), 0);
  EXPECT_EQ(awards::band_index(50.313), awards::kBandCount - 1);
  EXPECT_EQ(awards::band_index(144.3), -1);
}

}  // namespace
