// SPDX-License-Identifier: MIT
// logadif confirm on both back ends: which contact a report's record
// confirms, what it gets and what it keeps, the kinds of report, real
// reports from LoTW and eQSL, and import's refusal of a report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "programs/logadif/logadif.h"
#include "qso/contact_log.h"
#include "qso/kept.h"
#include "recmgr/recmgr.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/sqlite_faults.h"

namespace {

using Result = qlogtest::CliResult;

using qlogtest::logadif_run;

// Seeds a log by running logadif import on ADIF text, runs logadif confirm on one or more reports,
// then reads the contacts back through ContactLog and compares them with what was there before.
// Two kinds of evidence are weighed together: the printed lines and counts, and the stored records
// with their kept fields. Contacts come back in number order, which follows the order of import,
// so tests address them by index. The Confirm tests run on both back ends; the test of a failed
// commit stands apart because its faults are SQLite's.
std::string fixture(const char* name) { return std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/" + name; }

using qlogtest::write_text;

struct Stored {
  qso::ContactRecord rec;
  std::string kept;
  // A call that fills the whole array has no terminating zero, so the length is bounded by the
  // array's size.
  std::string call() const { return std::string(rec.callsign, strnlen(rec.callsign, sizeof rec.callsign)); }
  // An absent field and an empty one both give "", which lets a test expect "" for a field that
  // must not have been stored.
  std::string field(const char* name) const {
    std::string v;
    return qso::kept_field(kept, name, v) ? v : "";
  }
};

// The log's contacts with their kept fields, in contact-number order.
std::vector<Stored> contacts() {
  std::vector<Stored> out;
  qso::ContactLog log;
  // A log that is not there gives an empty list and is not created, so a test can call this after
  // a refused import and find nothing.
  if (!log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok()) return out;
  Stored s;
  // s is refilled by each read and copied into out. Any status but ok ends the loop, the end of
  // the log among them.
  for (qso::Status st = log.first(qso::Key::Number, s.rec, s.kept); st.ok(); st = log.next(s.rec, s.kept))
    out.push_back(s);
  log.close();
  // Dropping the state here lets the next logadif_run open the log afresh.
  recmgr::reset_state();
  return out;
}

const char kLotwHeader[] =
    "ARRL Logbook of the World Status Report\nGenerated at 2024-01-10 10:00:00\nfor w1tst\n\n"
    "<PROGRAMID:4>LoTW\n<eoh>\n";

// The same report in ADX, told by its header's PROGRAMID.
const char kLotwAdx[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ADX><HEADER><PROGRAMID>LoTW</PROGRAMID></HEADER><RECORDS>\n"
    "<RECORD><CALL>G4AE</CALL><QSO_DATE>20240105</QSO_DATE><TIME_ON>1215</TIME_ON><BAND>20M</BAND>"
    "<MODE>SSB</MODE><QSL_RCVD>Y</QSL_RCVD><QSLRDATE>20240111</QSLRDATE></RECORD>\n</RECORDS></ADX>\n";

// One ADIF record of CALL DATE TIME FREQ MODE and more fields.
std::string record(const char* call, const char* date, const char* time, const char* freq, const char* mode,
                   const std::string& more = "") {
  // The tags carry byte counts taken from the values, so W1AA becomes <CALL:4>W1AA. Fields in more
  // bring their own counts and a trailing space. The whole record must fit in 511 characters, or
  // the closing <EOR> is cut off and the next record runs into this one.
  char text[512];
  std::snprintf(text, sizeof text, "<CALL:%zu>%s <QSO_DATE:8>%s <TIME_ON:%zu>%s <FREQ:%zu>%s <MODE:%zu>%s %s<EOR>\n",
                std::strlen(call), call, date, std::strlen(time), time, std::strlen(freq), freq, std::strlen(mode),
                mode, more.c_str());
  return text;
}

// The line of out that holds text, without its end; empty for none.
std::string line_of(const std::string& out, const std::string& text) {
  const size_t at = out.find(text);
  if (at == std::string::npos) return "";
  // rfind finds no line end before text on the first line, hence the start at 0. A last line
  // without an end works too: find gives npos and substr stops at the end of the string.
  const size_t from = out.rfind('\n', at);
  const size_t begin = from == std::string::npos ? 0 : from + 1;
  return out.substr(begin, out.find('\n', at) - begin);
}

// Each TEST_P runs once for each back end named at the instantiation below, with a new scenario
// and so without contacts from an earlier test.
class Confirm : public qlogtest::BackendTest {
 protected:
  // The log made by importing these records.
  void seed(const std::string& records) {
    // The header names no program, so import takes the file for a log. With a LoTW or eQSL header
    // it would refuse with status 2.
    write_text(sc.dir + "/log.adi", "<EOH>\n" + records);
    Result r = logadif_run({"import", sc.dir + "/log.adi"});
    // This ends seed alone on failure; callers wrap it in ASSERT_NO_FATAL_FAILURE so that the test
    // stops too.
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  qlogtest::Scenario sc;
};

// Each value stands for one count of the summary line. Several means that confirm will not choose
// between candidates and marks none of them.
enum class Expect { Confirmed, Already, NotInLog, Several };

// The cases share one log and one report, which works because each uses a call of its own: the
// call leads from a case to its contacts and to its line of output. A new case must not reuse a
// call, or its contacts would become candidates of the older one.
TEST_P(Confirm, ARecordConfirmsTheOneContactOfItsCallBandModeGroupAndHalfHour) {
  struct Case {
    const char* what;
    std::vector<std::string> log;  // the call's contacts
    std::string report;            // the record of LoTW's report
    Expect expect;
    std::vector<std::pair<const char*, const char*>> kept_after;  // of the contact confirmed
  };
  // The date differs from the 20240106 that the already confirmed contact holds, so writing over
  // that one would show.
  const std::string lotw = "<QSL_RCVD:1>Y <QSLRDATE:8>20240110 ";
  // The window is 30 minutes either way with its edge included: for a contact at 1200, reports at
  // 122959 and 1230 match, while 1231 and 1129 do not. It is measured over date and time together,
  // so 2350 on 31 December and 0015 on 1 January are 25 minutes apart, and the same time a day
  // later is no match. Frequencies need to agree in band alone, as 14.074 and 14.075 do.
  const std::vector<Case> cases = {
      {"inside 30 minutes", {record("W1AA", "20240105", "1200", "14.074", "FT8")},
       record("W1AA", "20240105", "122959", "14.075", "FT8", lotw), Expect::Confirmed,
       {{"LOTW_QSL_RCVD", "Y"}, {"LOTW_QSLRDATE", "20240110"}}},
      {"30 minutes on", {record("W1AB", "20240105", "1200", "14.074", "FT8")},
       record("W1AB", "20240105", "1230", "14.074", "FT8", lotw), Expect::Confirmed, {}},
      {"31 minutes on", {record("W1AC", "20240105", "1200", "14.074", "FT8")},
       record("W1AC", "20240105", "1231", "14.074", "FT8", lotw), Expect::NotInLog, {}},
      {"31 minutes before", {record("W1AD", "20240105", "1200", "14.074", "FT8")},
       record("W1AD", "20240105", "1129", "14.074", "FT8", lotw), Expect::NotInLog, {}},
      {"across midnight", {record("W1AE", "20231231", "2350", "7.074", "FT8")},
       record("W1AE", "20240101", "0015", "7.074", "FT8", lotw), Expect::Confirmed, {}},
      {"a day later", {record("W1AF", "20240104", "1200", "7.074", "FT8")},
       record("W1AF", "20240105", "1200", "7.074", "FT8", lotw), Expect::NotInLog, {}},
      {"other band", {record("W1AG", "20240105", "1200", "14.074", "FT8")},
       record("W1AG", "20240105", "1200", "7.074", "FT8", lotw), Expect::NotInLog, {}},
      {"a band without frequency", {record("W1AH", "20240105", "1200", "14.074", "FT8")},
       "<CALL:4>W1AH <QSO_DATE:8>20240105 <TIME_ON:4>1205 <BAND:3>20M <MODE:3>FT8 " + lotw + "<EOR>\n",
       Expect::Confirmed, {}},
      {"other mode group", {record("W1AI", "20240105", "1200", "14.025", "CW")},
       record("W1AI", "20240105", "1200", "14.025", "RTTY", lotw), Expect::NotInLog, {}},
      {"phone is phone, whatever the sideband", {record("W1AJ", "20240105", "1200", "14.200", "USB")},
       record("W1AJ", "20240105", "1200", "14.200", "SSB", lotw), Expect::Confirmed, {}},
      {"data is data", {record("W1AK", "20240105", "1200", "14.074", "FT4")},
       "<CALL:4>W1AK <QSO_DATE:8>20240105 <TIME_ON:4>1200 <FREQ:6>14.080 <MODE:4>MFSK <SUBMODE:3>FT4 " + lotw +
           "<EOR>\n",
       Expect::Confirmed, {}},
      {"a portable call matches only itself", {record("DL1AA/P", "20240105", "1200", "14.074", "FT8")},
       record("DL1AA", "20240105", "1200", "14.074", "FT8", lotw), Expect::NotInLog, {}},
      {"the plain call is not the portable one",
       {record("DL1AB", "20240105", "1200", "14.074", "FT8"), record("DL1AB/P", "20240105", "1205", "14.074", "FT8")},
       record("DL1AB/P", "20240105", "1206", "14.074", "FT8", lotw), Expect::Confirmed, {}},
      {"two candidates", {record("W1AL", "20240105", "1200", "14.074", "FT8"), record("W1AL", "20240105", "1220", "14.074", "FT8")},
       record("W1AL", "20240105", "1210", "14.074", "FT8", lotw), Expect::Several, {}},
      {"already confirmed", {record("W1AM", "20240105", "1200", "14.074", "FT8", "<LOTW_QSL_RCVD:1>Y <LOTW_QSLRDATE:8>20240106 ")},
       record("W1AM", "20240105", "1200", "14.074", "FT8", lotw), Expect::Already,
       {{"LOTW_QSLRDATE", "20240106"}}},
      {"a field the contact holds is kept",
       {record("W1AN", "20240105", "1200", "14.074", "FT8", "<GRIDSQUARE:4>FN31 <CQZ:1>5 ")},
       record("W1AN", "20240105", "1200", "14.074", "FT8", lotw + "<GRIDSQUARE:6>FN42AB <CQZ:2>05 "), Expect::Confirmed,
       {{"GRIDSQUARE", "FN31"}, {"CQZ", "5"}}},
      {"fields the contact lacks are added", {record("W1AO", "20240105", "1200", "14.074", "FT8")},
       record("W1AO", "20240105", "1200", "14.074", "FT8",
              lotw + "<GRIDSQUARE:6>FN42AB <CQZ:2>05 <ITUZ:2>08 <STATE:2>MA // Massachusetts\n<DXCC:3>291 <CNTY:9>MA,MIDDLE "),
       Expect::Confirmed,
       {{"GRIDSQUARE", "FN42AB"}, {"CQZ", "05"}, {"ITUZ", "08"}, {"STATE", "MA"}, {"DXCC", "291"}, {"CNTY", ""}}},
  };
  std::string log, report = kLotwHeader;
  for (const Case& c : cases) {
    for (const std::string& r : c.log) log += r;
    report += c.report;
  }
  ASSERT_NO_FATAL_FAILURE(seed(log));
  // Both lists are in contact-number order and confirm adds nothing, so index i is the same
  // contact in before and after. The size check below guards that pairing.
  const std::vector<Stored> before = contacts();
  write_text(sc.dir + "/lotwreport.adi", report);
  Result r = logadif_run({"confirm", sc.dir + "/lotwreport.adi"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::vector<Stored> after = contacts();
  ASSERT_EQ(after.size(), before.size()) << "confirm never adds a contact";
  long confirmed = 0, already = 0, missing = 0, several = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each report record begins with its CALL field, so the call lies between the first '>' and
    // the first space. In "<CALL:4>W1AA <QSO_DATE" these are at 7 and 12, which leaves 4
    // characters.
    const std::string call = c.report.substr(c.report.find('>') + 1, c.report.find(' ') - c.report.find('>') - 1);
    int marked = 0;
    const Stored* hit = nullptr;
    for (size_t i = 0; i < after.size(); ++i) {
      if (after[i].call() != call) continue;
      // Counts the change to Y and not the flag itself, so a contact confirmed before this run
      // does not count as marked.
      if (after[i].field("LOTW_QSL_RCVD") == "Y" && before[i].field("LOTW_QSL_RCVD") != "Y") {
        marked++;
        hit = &after[i];
      }
      // An already confirmed contact makes no such change, so it is picked by its call for the
      // kept-field checks below.
      if (c.expect == Expect::Already) hit = &after[i];
      // The record itself never changes.
      EXPECT_EQ(std::memcmp(&after[i].rec, &before[i].rec, sizeof after[i].rec), 0);
    }
    // The space after the call keeps DL1AB from finding a line about DL1AB/P, and the colon before
    // it keeps a call from being found inside a longer word.
    const std::string said = line_of(r.out, ": " + call + " ");
    // "not in the log" is 14 characters. The size is tested first because the subtraction is
    // unsigned and would wrap on an empty line, which is what line_of gives when nothing was said
    // about the call.
    const bool listed_missing = said.size() > 14 && said.compare(said.size() - 14, 14, "not in the log") == 0;
    switch (c.expect) {
      case Expect::Confirmed: EXPECT_EQ(marked, 1); confirmed++; break;
      case Expect::Already: EXPECT_EQ(marked, 0); already++; break;
      // The printed line matters most for DL1AA: the log holds DL1AA/P alone, so no contact passes
      // the call test above and marked would be 0 in any event.
      case Expect::NotInLog: EXPECT_EQ(marked, 0); EXPECT_TRUE(listed_missing) << r.out; missing++; break;
      case Expect::Several:
        EXPECT_EQ(marked, 0);
        // The contacts at 1200 and 1220 are each 10 minutes from the report's 1210. The line shows
        // the report's time and the band worked out from its frequency.
        EXPECT_NE(r.out.find(call + " 2024-01-05 1210 20m: 2 contacts match"), std::string::npos) << r.out;
        several++;
        break;
    }
    if (c.expect != Expect::NotInLog && c.expect != Expect::Several) {
      EXPECT_FALSE(listed_missing) << r.out;
    }
    // The expected "" for CNTY pins that the report's county is not taken over. STATE must be MA
    // without the remark behind it, since the tag's count of 2 ends the value.
    for (const auto& [name, value] : c.kept_after) {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->field(name), value) << name;
    }
  }
  // The counts come from the cases' own expectations, so the text follows when a case is added.
  // Here it is 17 records read: 9 confirmed, 1 already confirmed, 6 not in the log and 1 with more
  // than one match.
  char summary[200];
  std::snprintf(summary, sizeof summary,
                "%zu records read: %ld confirmed, %ld already confirmed, %ld not in the log, %ld more than one "
                "match, 0 without a confirmation, 0 refused",
                cases.size(), confirmed, already, missing, several);
  EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(":22: W1AN 2024-01-05 1200 20m: GRIDSQUARE is FN31 in the log, FN42AB in the report"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("CQZ is"), std::string::npos) << "zones 5 and 05 are one\n" << r.out;

  // Once more: everything it confirmed is already confirmed, and nothing changes.
  Result again = logadif_run({"confirm", sc.dir + "/lotwreport.adi"});
  ASSERT_EQ(again.rc, 0) << again.err;
  char summary2[200];
  // The second run finds the 9 contacts confirmed by the first and the 1 from before, so 10 are
  // already confirmed. The 6 missing ones are reported again.
  std::snprintf(summary2, sizeof summary2, "0 confirmed, %ld already confirmed, %ld not in the log", confirmed + already,
                missing);
  EXPECT_NE(again.out.find(summary2), std::string::npos) << again.out;
  const std::vector<Stored> third = contacts();
  for (size_t i = 0; i < third.size(); ++i) EXPECT_EQ(third[i].kept, after[i].kept) << third[i].call();
}

// Which received flag each kind of file sets: a card's is the contact's own
// "QSL received", LoTW's and eQSL's are kept fields; an inbox's QSL_SENT is
// the other station's card, never ours.
TEST_P(Confirm, EachKindOfReportSetsItsOwnReceivedFlag) {
  // Imported in this order, so log[0] to log[4] below are G4AA to G4AE. The first two hold
  // QSL_SENT N on purpose: their reports say Y, and a copied flag would show.
  ASSERT_NO_FATAL_FAILURE(seed(record("G4AA", "20240105", "1200", "14.200", "SSB", "<QSL_SENT:1>N ") +
                               record("G4AB", "20240105", "1200", "14.200", "SSB", "<QSL_SENT:1>N ") +
                               record("G4AC", "20240105", "1200", "14.200", "SSB") +
                               record("G4AD", "20240105", "1200", "14.200", "SSB") +
                               record("G4AE", "20240105", "1200", "14.200", "SSB")));
  // With no program named in the header, the file counts as a report of cards, and QSL_RCVD sets
  // the contact's own flag.
  write_text(sc.dir + "/cards.adi", "<EOH>\n" + record("G4AA", "20240105", "1205", "14.2", "USB",
                                                       "<QSL_RCVD:1>Y <QSLRDATE:8>20240301 <QSL_SENT:1>Y "));
  // The inbox record has no QSL_RCVD and is still a confirmation, so for this kind of file being
  // listed is enough.
  write_text(sc.dir + "/inbox.adi",
             "Received eQSLs for W1TST\n<PROGRAMID:21>eQSL.cc DownloadInBox\n<ADIF_Ver:5>3.1.0\n<EOH>\n" +
                 record("G4AB", "20240105", "1210", "14.2", "SSB", "<QSL_SENT:1>Y <QSL_SENT_VIA:1>E <EQSL_QSLRDATE:8>20240302 "));
  // The two records differ in QSL_RCVD: N is counted as without a confirmation and leaves its
  // contact alone, Y confirms.
  write_text(sc.dir + "/lotw.adi", kLotwHeader + record("G4AC", "20240105", "1200", "14.2", "SSB", "<QSL_RCVD:1>N ") +
                                       record("G4AD", "20240105", "1200", "14.2", "SSB", "<QSL_RCVD:1>Y "));
  write_text(sc.dir + "/lotw.adx", kLotwAdx);
  Result r = logadif_run(
      {"confirm", sc.dir + "/cards.adi", sc.dir + "/inbox.adi", sc.dir + "/lotw.adi", sc.dir + "/lotw.adx"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The counts run over the four files together: 1 + 1 + 2 + 1 records, of which G4AC's is the one
  // without a confirmation.
  EXPECT_NE(r.out.find("5 records read: 4 confirmed, 0 already confirmed, 0 not in the log, 0 more than one match, "
                       "1 without a confirmation"),
            std::string::npos)
      << r.out;
  auto log = contacts();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].rec.gotqsl, 'Y');
  EXPECT_EQ(log[0].field("QSLRDATE"), "20240301");
  EXPECT_EQ(log[0].rec.sentqsl, 'N');
  EXPECT_EQ(log[1].rec.gotqsl, 'N');
  EXPECT_EQ(log[1].rec.sentqsl, 'N');
  EXPECT_EQ(log[1].field("EQSL_QSL_RCVD"), "Y");
  EXPECT_EQ(log[1].field("EQSL_QSLRDATE"), "20240302");
  // The N from the report is not stored; the field stays absent.
  EXPECT_EQ(log[2].field("LOTW_QSL_RCVD"), "");
  EXPECT_EQ(log[3].rec.gotqsl, 'N') << "LoTW's QSL_RCVD is no card";
  EXPECT_EQ(log[3].field("LOTW_QSL_RCVD"), "Y");
  EXPECT_EQ(log[4].rec.gotqsl, 'N');
  EXPECT_EQ(log[4].field("LOTW_QSL_RCVD"), "Y");
  // The report calls the date QSLRDATE, and it is kept under LoTW's own name so that it cannot
  // pass for the date of a card.
  EXPECT_EQ(log[4].field("LOTW_QSLRDATE"), "20240111");
}

// Real reports: LoTW's (QSL only, and all QSOs) and an eQSL inbox, against
// a log of the contacts they confirm.
TEST_P(Confirm, RealReportsConfirmTheirContacts) {
  // Two OZ4TX contacts share day, band and mode but lie 16 hours apart, so the half-hour window
  // gives each its own record. K1BZ is logged 3 minutes after the time in the report and already
  // holds a grid square.
  ASSERT_NO_FATAL_FAILURE(seed(
      record("K1BZ", "20180118", "1340", "10.136", "FT8", "<GRIDSQUARE:4>FM19 ") +
      record("OE3UKW", "20180118", "2150", "3.573", "FT8") + record("OZ4TX", "20180116", "1632", "3.574", "FT8") +
      record("OZ4TX", "20180116", "0030", "3.574", "FT8") + record("AG5JU", "20220525", "0220", "28.075", "FT8") +
      record("VE7LGP", "20220525", "0132", "28.075", "FT8") + record("II2GM", "20240322", "1710", "7.150", "LSB")));
  Result r = logadif_run({"confirm", fixture("lotwreport.adi"), fixture("lotwreport_qsos.adi"), fixture("eqsl_inbox.adi")});
  ASSERT_EQ(r.rc, 0) << r.err;
  // 6 + 2 + 1 make the 9 records. The 6 are five contacts marked by LoTW and one by eQSL, which
  // the flags checked below bear out.
  EXPECT_NE(r.out.find("9 records read: 6 confirmed, 0 already confirmed, 2 not in the log, 0 more than one match, "
                       "1 without a confirmation, 0 refused"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("lotwreport.adi:130: WA9BZW 2018-01-18 1330 30m: not in the log"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("lotwreport_qsos.adi:41: VE3XNS 2021-11-14 2228 20m: not in the log"), std::string::npos)
      << r.out;
  // FM19NE only refines FM19, yet it is reported as a difference and the log's shorter value
  // stays.
  EXPECT_NE(r.out.find("lotwreport.adi:15: K1BZ 2018-01-18 1337 30m: GRIDSQUARE is FM19 in the log, FM19NE"),
            std::string::npos)
      << r.out;
  auto log = contacts();
  ASSERT_EQ(log.size(), 7u);
  // In the order of the seed: the last two get no LoTW flag, and II2GM, the last, is confirmed by
  // the eQSL inbox instead.
  const char* lotw[] = {"Y", "Y", "Y", "Y", "Y", "", ""};
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].field("LOTW_QSL_RCVD"), lotw[i]) << log[i].call();
    EXPECT_EQ(log[i].rec.gotqsl, 'N') << log[i].call();
  }
  EXPECT_EQ(log[0].field("STATE"), "MD");
  EXPECT_EQ(log[0].field("DXCC"), "291");
  EXPECT_EQ(log[0].field("CQZ"), "05");
  EXPECT_EQ(log[0].field("GRIDSQUARE"), "FM19");
  EXPECT_EQ(log[2].field("LOTW_QSLRDATE"), "20180118");
  EXPECT_EQ(log[3].field("GRIDSQUARE"), "JO55UR");
  EXPECT_EQ(log[6].field("EQSL_QSL_RCVD"), "Y");
  EXPECT_EQ(log[6].field("EQSL_QSLRDATE"), "20240817");
  // II2GM had no grid square, so the report's is added in the letters it came in, without a change
  // to capitals.
  EXPECT_EQ(log[6].field("GRIDSQUARE"), "jn45sn");
}

TEST_P(Confirm, ImportRefusesAReportUnlessAskedToTakeItAsALog) {
  for (const char* name : {"lotwreport.adi", "lotwreport_qsos.adi", "eqsl_inbox.adi"}) {
    SCOPED_TRACE(name);
    Result r = logadif_run({"import", fixture(name)});
    EXPECT_EQ(r.rc, 2);
    // The refusal quotes the command to use instead, with the same path, so the user can run it as
    // it stands.
    EXPECT_NE(r.err.find("nothing was imported; \"logadif confirm " + fixture(name) + "\""), std::string::npos) << r.err;
    EXPECT_TRUE(contacts().empty());
  }
  write_text(sc.dir + "/lotw.adx", kLotwAdx);
  Result adx = logadif_run({"import", sc.dir + "/lotw.adx"});
  EXPECT_EQ(adx.rc, 2);
  // The ADX file has no free text in its header, so the PROGRAMID element is what gives it away.
  EXPECT_NE(adx.err.find("is LoTW's QSL report"), std::string::npos) << adx.err;
  EXPECT_TRUE(contacts().empty());
  // A report in the fields alone: APP_LoTW_ fields in the first record.
  write_text(sc.dir + "/bare.adi", "<EOH>\n" + record("W1AW", "20240105", "1200", "14.074", "FT8",
                                                     "<APP_LoTW_MODEGROUP:4>DATA <QSL_RCVD:1>Y "));
  Result bare = logadif_run({"import", sc.dir + "/bare.adi"});
  EXPECT_EQ(bare.rc, 2);
  EXPECT_NE(bare.err.find("is LoTW's QSL report"), std::string::npos) << bare.err;
  // A log written with LoTW's flags is a log.
  write_text(sc.dir + "/log.adi", "<EOH>\n" + record("W1AW", "20240105", "1200", "14.074", "FT8",
                                                    "<LOTW_QSL_RCVD:1>Y <EQSL_QSL_RCVD:1>Y "));
  // These flags have the names a log keeps them under, where a LoTW report says plain QSL_RCVD;
  // their presence must not turn a log into a report.
  Result plain = logadif_run({"import", sc.dir + "/log.adi"});
  EXPECT_EQ(plain.rc, 0) << plain.err;
  Result as_log = logadif_run({"import", "--as-log", fixture("lotwreport.adi")});
  EXPECT_EQ(as_log.rc, 0) << as_log.err;
  EXPECT_NE(as_log.out.find("5 records read: 5 added"), std::string::npos) << as_log.out;
  // One contact from log.adi and the five from the report taken as a log; the refused imports
  // added none.
  EXPECT_EQ(contacts().size(), 6u);
  // confirm needs a log and a file.
  EXPECT_EQ(logadif_run({"confirm"}).rc, 2);
  // A log with 6 contacts exists by now, so this status comes from the option, which confirm does
  // not take.
  EXPECT_EQ(logadif_run({"confirm", "--as-log", fixture("lotwreport.adi")}).rc, 2);
}

TEST_P(Confirm, NoLogIsMadeForAReport) {
  Result r = logadif_run({"confirm", fixture("lotwreport.adi")});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("there is no log here"), std::string::npos) << r.err;
  // A local log would be QLOG.DAT in the current folder. Looking for the file itself shows that
  // the failed confirm left no empty log behind.
  struct stat st;
  EXPECT_NE(stat("QLOG.DAT", &st), 0);
}

// The parameter doubles as the test's name suffix, so it has to stay within letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, Confirm, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// A batch that cannot be stored leaves every contact as it was, and says so.
TEST(ConfirmFaults, AFailedCommitWritesNothing) {
  qlogtest::Scenario sc;
  write_text(sc.dir + "/log.adi", "<EOH>\n" + record("K1BZ", "20180118", "1340", "10.136", "FT8") +
                                      record("OE3UKW", "20180118", "2150", "3.573", "FT8"));
  ASSERT_EQ(logadif_run({"import", sc.dir + "/log.adi"}).rc, 0);
  const auto before = contacts();
  // Armed after the import and the first reading, so that the fault falls on confirm's own commit
  // and not on making the log.
  qlogtest::arm_faults({qlogtest::Fault::Sync, 1, false, true});
  Result r = logadif_run({"confirm", fixture("lotwreport.adi")});
  // Disarmed before the checks and the second reading, so that a failing check cannot leave the
  // fault waiting for a later test.
  qlogtest::disarm_faults();
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("the confirmations from " + fixture("lotwreport.adi") + ":15 on were not written"),
            std::string::npos)
      << r.err;
  const auto after = contacts();
  ASSERT_EQ(after.size(), before.size());
  // Both contacts have a record in the report, so a commit that got halfway would show as a
  // changed kept text in one of them.
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].kept, before[i].kept);
}

}  // namespace
