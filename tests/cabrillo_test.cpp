// SPDX-License-Identifier: MIT
// The contest table (the shipped rows, a user's rows, damaged rows) and the
// Cabrillo writer and reader: each contest's QSO: line against a line
// written by hand from the sponsors' templates, read back field for field.
#include "qso/cabrillo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks the contest table and the Cabrillo writer and reader against rows and lines spelled out
// by hand. shipped() loads a fresh table for each test from a folder that does not exist, so no
// user rows mix in, and read_table then changes that copy in place. record() builds a contact,
// write_qso turns it into a QSO: line plus a list of missing fields, and read takes the line back
// from memory, wrapped in a minimal log. The literal line matters as much as the round trip: a
// writer and a reader sharing the same mistake would still agree with each other.
std::vector<contest::Contest> shipped() {
  std::vector<contest::Contest> out;
  std::string error;
  EXPECT_TRUE(contest::load("/nonexistent", out, error)) << error;
  return out;
}

// Fields keep the order given and hold plain text. A field that is not listed is absent from the
// record, which is how the missing-field test gets its gaps.
adif::Record record(std::vector<std::pair<const char*, const char*>> fields) {
  adif::Record r;
  for (auto& [n, v] : fields) r.fields.push_back({n, v, 0});
  return r;
}

TEST(ContestTable, TheShippedRowsAndAUsersOwnRows) {
  auto all = shipped();
  for (const char* name : {"CQ-WW-CW", "CQ-WW-SSB", "CQ-WW-RTTY", "CQ-WPX-CW", "CQ-WPX-SSB", "ARRL-DX-CW", "ARRL-DX-SSB",
                           "IARU-HF", "ARRL-FD", "ARRL-SS-CW", "ARRL-10", "DX-SERIAL", "DX-TEXT"})
    EXPECT_NE(contest::find(all, name), nullptr) << name;
  // Names are found whatever their case, and the ADIF id can differ from the table name, as
  // ARRL-FIELD-DAY does from ARRL-FD.
  EXPECT_EQ(contest::find(all, "arrl-fd")->adif_id, "ARRL-FIELD-DAY");
  EXPECT_EQ(contest::find(all, "ARRL-SS-CW")->dupe, contest::Dupe::Once);

  // A row of the same name replaces, a new one adds.
  std::string error;
  // A row has seven columns: three names, the call width, the dupe rule, and the sent and received
  // exchange. An exchange item is a field and a width, with an optional :r. Lines starting with #
  // are skipped.
  ASSERT_TRUE(contest::read_table("# mine\nARRL-10 | ARRL-10 | ARRL-10 | 13 | band | RST_SENT:3:r | RST_RCVD:3:r STATE:2\n"
                                  "OK-SPRINT | OK-SPRINT | OK-SPRINT | 12 | once | STX:3:r | SRX:3:r\n",
                                  "contests.tab", all, error))
      << error;
  // The lookup must now give the user's row, whose received exchange ends in STATE, and not the
  // shipped one it replaced.
  EXPECT_EQ(contest::find(all, "ARRL-10")->received.back().field, "STATE");
  EXPECT_EQ(contest::find(all, "OK-SPRINT")->call_width, 12);

  // Each row has one fault. The first has six columns; the last ends in a bar, which makes a
  // seventh but empty column, and so gets a different message.
  struct Bad {
    const char* row;
    const char* says;
  } bad[] = {
      {"X | X | X | 13 | band | STX:3", "7 columns split by | expected, 6 found"},
      {"X | X | X | 3 | band | STX:3 | SRX:3", "bad call width 3"},
      {"X | X | X | 13 | daily | STX:3 | SRX:3", "bad dupe rule daily"},
      {"X | X | X | 13 | band | STX:0 | SRX:3", "bad exchange item STX:0"},
      {"X | X | X | 13 | band | STX:3:left | SRX:3", "bad exchange item STX:3:left"},
      {"X | X | X | 13 | band | STX:3 |", "a received exchange is needed"},
  };
  for (const Bad& b : bad) {
    auto before = all;
    EXPECT_FALSE(contest::read_table(std::string("# x\n") + b.row + "\n", "mine.tab", all, error));
    // rfind with position 0 matches at the start only, so this tests for a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(error.rfind(std::string("mine.tab:2: ") + b.says, 0), 0u) << error;
    // A refused row must leave the table at the size it had.
    EXPECT_EQ(all.size(), before.size());
  }
}

// What ADD offers beside the form for each contest: the exchange the record
// cannot hold (the reports are on the form), sent then received, each field
// once, the serial and the fixed exchange filled, the received to type.
TEST(ContestTable, TheExchangeOfferedForEachRow) {
  auto all = shipped();
  std::string error;
  // STX stands in both halves on purpose, to show that the received one is dropped when the sent
  // one is already offered.
  ASSERT_TRUE(contest::read_table("OK-SPRINT | OK-SPRINT | OK-SPRINT | 12 | once | STX:3:r STX_STRING:4 | "
                                  "SRX:3:r NAME:8 SRX_STRING:4 STX:3\n",
                                  "contests.tab", all, error))
      << error;
  // Joins the offers as FIELD=value in the order they come. A field the operator still has to type
  // shows as a bare SRX=.
  auto text = [](const std::vector<contest::Offer>& offers) {
    std::string out;
    for (const contest::Offer& o : offers) out += (out.empty() ? "" : " ") + o.field + "=" + o.value;
    return out;
  };
  // The expected texts come from serial 17 and fixed exchange "14": STX takes the 17, STX_STRING
  // the 14, and received fields stay empty. serial is true for exactly the rows that offer STX.
  struct Case {
    const char* contest;
    const char* offered;
    bool serial;
  } cases[] = {
      {"CQ-WPX-CW", "STX=17 SRX=", true},
      {"CQ-WW-CW", "STX_STRING=14 CQZ=", false},
      {"CQ-WW-RTTY", "STX_STRING=14 SRX_STRING=", false},
      {"ARRL-FD", "STX_STRING=14 CLASS= ARRL_SECT=", false},
      {"ARRL-SS-CW", "STX=17 STX_STRING=14 SRX= PRECEDENCE= CHECK= ARRL_SECT=", true},
      {"DX-SERIAL", "STX=17 SRX=", true},
      // A field in both halves is offered once, as sent.
      {"OK-SPRINT", "STX=17 STX_STRING=14 SRX= NAME= SRX_STRING=", true},
  };
  for (const Case& c : cases) {
    const contest::Contest* row = contest::find(all, c.contest);
    ASSERT_NE(row, nullptr) << c.contest;
    EXPECT_EQ(text(contest::offers(*row, 17, "14")), c.offered) << c.contest;
    EXPECT_EQ(contest::sends_serial(*row), c.serial) << c.contest;
  }
  // No serial taken: the operator types it.
  EXPECT_EQ(text(contest::offers(*contest::find(all, "CQ-WPX-CW"), 0, "")), "STX= SRX=");
  // The names come in table order with one blank between them.
  EXPECT_NE(contest::names(all).find("CQ-WW-CW CQ-WW-SSB"), std::string::npos) << contest::names(all);
}

// The dupe rules: once in the contest, once per band, once per band and mode.
TEST(ContestTable, DupeByEachRule) {
  using contest::Dupe;
  // same_band and same_mode say how a new contact compares with an earlier one with the same
  // station. Once ignores both, Band looks at the band alone, and BandMode needs both to match.
  struct Case {
    Dupe rule;
    bool same_band, same_mode, dupe;
  } cases[] = {
      {Dupe::Once, false, false, true},     {Dupe::Once, true, true, true},
      {Dupe::Band, true, false, true},      {Dupe::Band, false, true, false},
      {Dupe::BandMode, true, false, false}, {Dupe::BandMode, true, true, true},
      {Dupe::BandMode, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contest::is_dupe(c.rule, c.same_band, c.same_mode), c.dupe)
        << int(c.rule) << " band " << c.same_band << " mode " << c.same_mode;
}

TEST(Cabrillo, EachContestsQsoLineIsTheSponsorsAndReadsBack) {
  auto all = shipped();
  // The lines show how values are converted. 14.0255 MHz becomes 14025, the half kilohertz
  // dropped; 50.125 on 6m becomes 50; a contact with only BAND 15m gets 21000, the lower edge of
  // that band. SSB is written PH, RTTY RY and FT8 DG, and time 000130 is cut to 0001.
  struct Case {
    const char* contest;
    const char* mycall;
    adif::Record contact;
    const char* line;  // as the sponsor's template lays it out
  } cases[] = {
      {"CQ-WW-CW", "DL1ABC",
       record({{"CALL", "K1ABC"}, {"FREQ", "14.0255"}, {"MODE", "CW"}, {"QSO_DATE", "20261128"}, {"TIME_ON", "000130"},
               {"RST_SENT", "599"}, {"STX_STRING", "14"}, {"RST_RCVD", "599"}, {"CQZ", "5"}}),
       "QSO: 14025 CW 2026-11-28 0001 DL1ABC        599 14     K1ABC         599 5"},
      {"CQ-WPX-SSB", "DL1ABC",
       record({{"CALL", "N5KO"}, {"FREQ", "14.2"}, {"MODE", "SSB"}, {"QSO_DATE", "20260328"}, {"TIME_ON", "1200"},
               {"RST_SENT", "59"}, {"STX", "1"}, {"RST_RCVD", "59"}, {"SRX", "234"}}),
       "QSO: 14200 PH 2026-03-28 1200 DL1ABC         59 1      N5KO           59 234"},
      {"ARRL-DX-CW", "HC8N",
       record({{"CALL", "W1AW"}, {"FREQ", "3.799"}, {"MODE", "CW"}, {"QSO_DATE", "19990306"}, {"TIME_ON", "0711"},
               {"RST_SENT", "599"}, {"STX_STRING", "700"}, {"RST_RCVD", "599"}, {"SRX_STRING", "CT"}}),
       "QSO:  3799 CW 1999-03-06 0711 HC8N          599 700    W1AW          599 CT"},
      {"IARU-HF", "DL0HQ",
       record({{"CALL", "K1ABC"}, {"BAND", "15m"}, {"MODE", "RTTY"}, {"QSO_DATE", "20260711"}, {"TIME_ON", "1200"},
               {"RST_SENT", "599"}, {"STX_STRING", "DARC"}, {"RST_RCVD", "599"}, {"SRX_STRING", "8"}}),
       "QSO: 21000 RY 2026-07-11 1200 DL0HQ         599 DARC   K1ABC         599 8"},
      {"ARRL-FD", "K1ABC",
       record({{"CALL", "W1AW"}, {"FREQ", "50.125"}, {"BAND", "6m"}, {"MODE", "FT8"}, {"QSO_DATE", "20260627"},
               {"TIME_ON", "1800"}, {"STX_STRING", "3A CT"}, {"CLASS", "1A"}, {"ARRL_SECT", "CT"}}),
       "QSO:    50 DG 2026-06-27 1800 K1ABC         3A CT   W1AW          1A  CT"},
      {"ARRL-SS-CW", "N5KO",
       record({{"CALL", "K9ZO"}, {"FREQ", "21.042"}, {"MODE", "CW"}, {"QSO_DATE", "19971101"}, {"TIME_ON", "2102"},
               {"STX", "3"}, {"STX_STRING", "B 74 STX"}, {"SRX", "2"}, {"PRECEDENCE", "A"}, {"CHECK", "69"},
               {"ARRL_SECT", "IL"}}),
       "QSO: 21042 CW 1997-11-01 2102 N5KO          3 B 74 STX K9ZO          2 A 69 IL"},
      {"ARRL-10", "DL1ABC",
       record({{"CALL", "W1AW"}, {"FREQ", "28.4"}, {"MODE", "SSB"}, {"QSO_DATE", "20261212"}, {"TIME_ON", "0000"},
               {"RST_SENT", "59"}, {"STX_STRING", "1"}, {"RST_RCVD", "59"}, {"SRX_STRING", "CT"}}),
       "QSO: 28400 PH 2026-12-12 0000 DL1ABC         59 1      W1AW           59 CT"},
      {"DX-SERIAL", "OK1XYZ",
       record({{"CALL", "S50A"}, {"FREQ", "7.005"}, {"MODE", "CW"}, {"QSO_DATE", "20090530"}, {"TIME_ON", "0000"},
               {"RST_SENT", "599"}, {"STX", "1"}, {"RST_RCVD", "599"}, {"SRX", "1"}}),
       "QSO:  7005 CW 2009-05-30 0000 OK1XYZ        599 1      S50A          599 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contest);
    const contest::Contest* k = contest::find(all, c.contest);
    ASSERT_NE(k, nullptr);
    std::string out;
    std::vector<std::string> missing;
    cabrillo::write_qso(*k, c.contact, c.mycall, out, missing);
    EXPECT_EQ(out, std::string(c.line) + "\n");
    // These contacts fill the whole exchange of their contest, so nothing may be reported missing.
    EXPECT_TRUE(missing.empty());

    // Back in: the exchange as it was, in columns and in any spacing.
    std::string log = "START-OF-LOG: 3.0\nCONTEST: " + k->cabrillo + "\nCALLSIGN: " + c.mycall + "\n" + out;
    std::string squeezed = c.line;
    // Each pass removes one blank from the first double blank, until single blanks remain: three
    // in a row take two passes.
    for (size_t p; (p = squeezed.find("  ")) != std::string::npos;) squeezed.erase(p, 1);
    // The log now holds the same contact twice, once in columns and once squeezed, which is why
    // two records are expected below.
    log += squeezed + "\nEND-OF-LOG:\n";
    // Where the row's Cabrillo name is just DX, the table name, such as DX-SERIAL, is put in the
    // CONTEST line so that the reader can pick the row. 11 is the length of "CONTEST: DX".
    if (k->cabrillo == "DX") log.replace(log.find("CONTEST: DX"), 11, std::string("CONTEST: ") + c.contest);
    // The stream reads straight from log's buffer, so log must stay alive and unchanged until
    // fclose.
    std::FILE* f = fmemopen(log.data(), log.size(), "r");
    cabrillo::ReadResult got;
    EXPECT_TRUE(cabrillo::read(f, "t.log", all, got));
    std::fclose(f);
    ASSERT_TRUE(got.errors.empty()) << got.errors[0];
    ASSERT_EQ(got.records.size(), 2u);
    for (const adif::Record& r : got.records) {
      // The fields compared come from the contest's own row, so each contest checks its own
      // exchange. FREQ and TIME_ON are not compared: the line keeps whole kilohertz and minutes,
      // so 14.0255 and 000130 cannot come back as they were.
      for (const auto& it : k->sent) EXPECT_EQ(r.find(it.field.c_str())->value, c.contact.find(it.field.c_str())->value);
      for (const auto& it : k->received)
        EXPECT_EQ(r.find(it.field.c_str())->value, c.contact.find(it.field.c_str())->value);
      EXPECT_EQ(r.find("CALL")->value, c.contact.find("CALL")->value);
      EXPECT_EQ(r.find("QSO_DATE")->value, c.contact.find("QSO_DATE")->value);
      // The ADIF id is the one in the table row, not the text of the CONTEST line.
      EXPECT_EQ(r.find("CONTEST_ID")->value, k->adif_id);
    }
  }
}

// A call longer than the contest's call column is written whole (the line
// is whitespace-delimited for every reader), and read back by its words.
TEST(Cabrillo, LongCallsWrittenWholeAndReadBack) {
  auto all = shipped();
  const contest::Contest& k = *contest::find(all, "CQ-WW-CW");
  // The call column is 13 wide with a blank after it. R1943STALINGRAD has 15 characters, so
  // everything after it moves two places to the right, while the 12 characters of LA5WNA/QRP/P
  // still fit.
  struct Case {
    const char* mycall;
    const char* call;
    const char* line;
  } cases[] = {
      {"R1943STALINGRAD", "HB0/OK6DJ/P", "QSO: 14025 CW 2026-11-28 0001 R1943STALINGRAD 599 14     HB0/OK6DJ/P   599 5"},
      {"OL90ITALIA", "LA5WNA/QRP/P", "QSO: 14025 CW 2026-11-28 0001 OL90ITALIA    599 14     LA5WNA/QRP/P  599 5"},
      {"DL1ABC", "R1943STALINGRAD", "QSO: 14025 CW 2026-11-28 0001 DL1ABC        599 14     R1943STALINGRAD 599 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string out;
    std::vector<std::string> missing;
    cabrillo::write_qso(k,
                        record({{"CALL", c.call}, {"FREQ", "14.0255"}, {"MODE", "CW"}, {"QSO_DATE", "20261128"},
                                {"TIME_ON", "0001"}, {"RST_SENT", "599"}, {"STX_STRING", "14"}, {"RST_RCVD", "599"},
                                {"CQZ", "5"}}),
                        c.mycall, out, missing);
    EXPECT_EQ(out, std::string(c.line) + "\n");
    std::string log = "START-OF-LOG: 3.0\nCONTEST: CQ-WW-CW\nCALLSIGN: " + std::string(c.mycall) + "\n" + out +
                      "END-OF-LOG:\n";
    std::FILE* f = fmemopen(log.data(), log.size(), "r");
    cabrillo::ReadResult got;
    EXPECT_TRUE(cabrillo::read(f, "t.log", all, got));
    std::fclose(f);
    ASSERT_TRUE(got.errors.empty()) << got.errors[0];
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].find("CALL")->value, c.call);
    EXPECT_EQ(got.records[0].find("STATION_CALLSIGN")->value, c.mycall);
    // CQZ is the last word of the line, after both calls, so its value shows that a long call did
    // not push later words into the wrong fields.
    EXPECT_EQ(got.records[0].find("CQZ")->value, "5");
  }
}

TEST(Cabrillo, HeaderAndWhatIsMissing) {
  auto all = shipped();
  const contest::Contest& k = *contest::find(all, "CQ-WPX-CW");
  // The operator category and the operators are not set here; the expected lines show SINGLE-OP
  // and the station's callsign in their place.
  cabrillo::Header h;
  h.callsign = "DL1ABC";
  h.category_mode = "CW";
  h.name = "Ann Example";
  // Each address entry becomes an ADDRESS line of its own, and the soapbox text below is split at
  // its newline in the same way.
  h.address = {"1 Main Street", "Berlin"};
  h.soapbox = "first line\nsecond line";
  std::string out;
  cabrillo::write_header(h, k, out);
  // The first three lines must open the header in this order; the lines in the loop may stand
  // anywhere in it.
  EXPECT_EQ(out.rfind("START-OF-LOG: 3.0\nCONTEST: CQ-WPX-CW\nCALLSIGN: DL1ABC\n", 0), 0u) << out;
  for (const char* line : {"CATEGORY-OPERATOR: SINGLE-OP\n", "CATEGORY-MODE: CW\n", "CREATED-BY: QLOG ",
                           "ADDRESS: 1 Main Street\nADDRESS: Berlin\n", "OPERATORS: DL1ABC\n",
                           "SOAPBOX: first line\nSOAPBOX: second line\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // out still holds the header, which would spoil the exact comparison of the QSO: line.
  out.clear();
  std::vector<std::string> missing;
  cabrillo::write_qso(k, record({{"CALL", "K1ABC"}, {"FREQ", "7.01"}, {"MODE", "CW"}, {"QSO_DATE", "20260328"},
                                 {"TIME_ON", "1200"}, {"RST_SENT", "599"}, {"STX", "12"}}),
                      "DL1ABC", out, missing);
  // The contact has no RST_RCVD and no SRX. Both are named in the order of the exchange, yet the
  // line is still written and ends at the call, without trailing blanks.
  EXPECT_EQ(missing, (std::vector<std::string>{"RST_RCVD", "SRX"}));
  EXPECT_EQ(out, "QSO:  7010 CW 2026-03-28 1200 DL1ABC        599 12     K1ABC\n");
}

}  // namespace
