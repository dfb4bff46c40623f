// SPDX-License-Identifier: MIT
// ADIF's XML form and Cabrillo: which form a file is in, the ADX reader against ADIF's own
// example and damaged files, the writer read back, and
// logadif importing ADX on both back ends.
#include "qso/adx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "programs/logadif/logadif.h"
#include "qso/adif_kept.h"
#include "qso/kept.h"
#include "recmgr/recmgr.h"
#include "tests/support/cli.h"
#include "tests/support/contacts.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

// What reading a text gave: the accepted records and the messages for what was refused, each in
// file order. As the two are separate lists, a test can check that reading went on after a fault,
// but not which of a record and a fault came first.
struct Got {
  std::vector<adif::Record> records;
  std::vector<std::string> broken;
};

// Runs the reader over a text in memory. fmemopen wants a writable buffer, hence the copy, which
// has to outlive the stream. A status that is neither Record nor End counts as a fault, and the
// loop still asks for the next record; the reader itself must come to End, even after XML it
// cannot go on with. The name "t.adx" is what the messages start with.
Got read_adx(const std::string& text) {
  Got g;
  std::string copy = text;
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  adif::AdxReader reader(f, "t.adx");
  adif::Record rec;
  std::string error;
  for (adif::ReadStatus s; (s = reader.next(rec, error)) != adif::ReadStatus::End;) {
    if (s == adif::ReadStatus::Record) g.records.push_back(rec);
    else g.broken.push_back(error);
  }
  std::fclose(f);
  return g;
}

// Flattens a record to one string so that a single comparison covers names, types, values and
// their order. A field with type 0 shows no type: CALL with W1AW gives "CALL=W1AW ", and
// APP_QLOG_CONTACTNO of type N with 7 gives "APP_QLOG_CONTACTNO:N=7 ". The blank after the last
// field stays, so expected strings end in one. The record's line number is not part of it.
std::string fields(const adif::Record& r) {
  std::string out;
  for (const auto& f : r.fields) out += f.name + (f.type ? std::string(":") + f.type : "") + "=" + f.value + " ";
  return out;
}

// The cases fix the edges of the decision: a byte order mark and blanks may stand before the ADX
// element, whose case does not matter; free text may stand before the first ADI tag; and an
// opening angle bracket alone is not enough, as the HTML case shows. An empty start is neither
// form.
TEST(AdxForm, IsToldByTheStartOfTheFile) {
  struct Case {
    const char* start;
    adif::Form form;
  } cases[] = {
      {"<?xml version=\"1.0\"?><ADX>", adif::Form::Adx},
      {"\xEF\xBB\xBF  \n<adx>", adif::Form::Adx},
      {"Exported by a logger\n<ADIF_VER:5>3.1.4 <EOH>", adif::Form::Adi},
      {"<call:4>W1AW<eor>", adif::Form::Adi},
      {"free text\n<eoh>\n", adif::Form::Adi},
      {"", adif::Form::Neither},
      {"CALL,DATE,TIME\nW1AW,20240101,1200\n", adif::Form::Neither},
      {"<html><body>", adif::Form::Neither},
  };
  for (const auto& c : cases) EXPECT_EQ(adif::form_of(c.start), c.form) << c.start;
}

TEST(AdxReader, AdifsOwnExampleGivesItsRecordsWithAppAndUserFields) {
  Got g = read_adx(qlogtest::read_text(std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/adif_adx_example.adx"));
  // The streamed message is evaluated only when the assertion fails, so broken[0] is read only
  // when there is an entry.
  ASSERT_TRUE(g.broken.empty()) << g.broken[0];
  ASSERT_EQ(g.records.size(), 2u);
  // An APP element comes back under the single name an .adi file would use, APP_, the program and
  // the field joined by underscores, with its type. The user-defined fields come back under their
  // plain names.
  EXPECT_EQ(fields(g.records[0]),
            "QSO_DATE=19900620 TIME_ON=1523 CALL=VK9NS BAND=20M MODE=RTTY SWEATERSIZE=M SHOESIZE=11 "
            "APP_MONOLOG_COMPRESSION:S=off ");
  EXPECT_EQ(g.records[0].line, 12);
  EXPECT_EQ(fields(g.records[1]),
            "QSO_DATE=20101022 TIME_ON=0111 CALL=ON4UN BAND=40M MODE=PSK SUBMODE=PSK63 EPC=32123 "
            "APP_MONOLOG_COMPRESSION:S=off ");
}

TEST(AdxReader, DamageIsToldWithItsLineAndWhatCameBeforeIsKept) {
  const std::string head = "<?xml version=\"1.0\"?>\n<ADX><RECORDS>\n";
  const std::string good = "<RECORD><CALL>W1AW</CALL></RECORD>\n";
  // A record with a fault is refused and the next one read.
  Got g = read_adx(head + "<RECORD><CALL><B>X</B></CALL></RECORD>\n<RECORD><APP>x</APP></RECORD>\n" + good +
                   "</RECORDS></ADX>\n");
  ASSERT_EQ(g.broken.size(), 2u);
  EXPECT_EQ(g.broken[0], "t.adx:3: element <B> inside a field");
  EXPECT_EQ(g.broken[1], "t.adx:4: APP element without PROGRAMID and FIELDNAME");
  ASSERT_EQ(g.records.size(), 1u);
  EXPECT_EQ(g.records[0].line, 5);
  // XML that is not well formed ends the file where it breaks.
  g = read_adx(head + good + "<RECORD><CALL>K1ABC</RECORD>\n" + good);
  ASSERT_EQ(g.records.size(), 1u);
  ASSERT_EQ(g.broken.size(), 1u);
  // Finding the text at position 0 makes this a test of the beginning; the parser's own wording
  // after it is left open.
  EXPECT_EQ(g.broken[0].rfind("t.adx:4: not well-formed XML: ", 0), 0u) << g.broken[0];
  // Entities are read, a long value is cut as the .adi reader cuts it.
  g = read_adx(head + "<RECORD><COMMENT>a &amp; b &lt;c&gt;</COMMENT><NOTES>" +
               std::string(adif::Reader::kMaxValue + 10, 'x') + "</NOTES></RECORD></RECORDS></ADX>");
  ASSERT_EQ(g.records.size(), 1u);
  EXPECT_EQ(g.records[0].fields[0].value, "a & b <c>");
  // The value is ten characters over the limit. It is cut to exactly the limit and the record is
  // still accepted, not reported as broken.
  EXPECT_EQ(g.records[0].fields[1].value.size(), adif::Reader::kMaxValue);
}

TEST(AdxWriter, WhatItWritesReadsBackFieldForField) {
  adif::Record r;
  // The fields differ in what the writer has to do with them: a plain element, a value with
  // characters XML reserves, an APP_ name to be split into program and field, a name with a blank,
  // which cannot be an XML element name and goes out as USERDEF, and a value in UTF-8.
  r.fields = {{"CALL", "OL90ITALIA", 0},    {"COMMENT", "5 < 6 & \"quoted\"", 0}, {"APP_QLOG_CONTACTNO", "7", 'N'},
              {"MY FIELD", "x", 0},           {"NAME_INTL", "J\xC3\xBCrgen", 0}};
  std::string out;
  adif::write_adx_header(out, "20261220 180000");
  adif::write_adx_record(r, out);
  adif::write_adx_footer(out);
  EXPECT_NE(out.find("<APP PROGRAMID=\"QLOG\" FIELDNAME=\"CONTACTNO\" TYPE=\"N\">7</APP>"), std::string::npos);
  EXPECT_NE(out.find("<USERDEF FIELDNAME=\"MY FIELD\">x</USERDEF>"), std::string::npos);
  Got g = read_adx(out);
  ASSERT_TRUE(g.broken.empty());
  ASSERT_EQ(g.records.size(), 1u);
  // Comparing through fields() also checks the types: the N has to survive on the APP field, and
  // the other fields must not gain one on the way.
  EXPECT_EQ(fields(g.records[0]), fields(r));
}

// A contact in ADX is its ADI form field for field: the record's fields, an
// original form while the record still gives it, the other kept fields as
// they are (whole, however long), the user fields of the header as USERDEF
// elements, a kept USERDEF definition in neither.
TEST(AdxWriter, AContactIsItsAdiFormFieldForField) {
  const std::string long_name(1500, 'n');
  // The definitions of the header. They go both to AdxOut and to write_adx_record below, because
  // the two results can be equal only if both know EPC as a user field.
  const std::vector<adif::Field> defs = {{"USERDEF1", "EPC", 'N'}};
  struct Case {
    const char* what;
    double his;         // the record's report; 0 as imported from "-10", with
                        // comment 2 "RST -10/"
    std::string kept;
    std::string holds;  // in the ADX record
    // Text the record must not hold; null when the case has nothing to rule out.
    const char* lacks;
  };
  // In the first two cases the kept text is the same and only the report differs: with 0 and the
  // comment "RST -10/" the kept -10 still stands for the record, with 579 it no longer does and
  // the record's value wins. In the last case ">EPC<" would match a definition written out as an
  // element of its own, but not the FIELDNAME attribute, where the name stands in quotes.
  const Case cases[] = {
      {"original form", 0, "<RST_SENT:3>-10<NAME:4>Hans", "<RST_SENT>-10</RST_SENT>", nullptr},
      {"changed report", 579, "<RST_SENT:3>-10<NAME:4>Hans", "<RST_SENT>579</RST_SENT>", "<RST_SENT>-10"},
      {"long value", 0, "<NAME:1500>" + long_name, "<NAME>" + long_name + "</NAME>", nullptr},
      {"user field", 0, "<USERDEF:3:N>EPC<EPC:3:N>123", "<USERDEF FIELDNAME=\"EPC\" TYPE=\"N\">123</USERDEF>",
       ">EPC<"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    qso::ContactRecord c = qlogtest::contact({.no = 3, .date = "240115", .call = "W1AW", .begin = 1430, .his = k.his,
                                              .freq = 14.074f, .emission = "FT8", .comment2 = "RST -10/", .sent = 'N', .got = 'N'});
    std::vector<std::string> warnings;
    std::string adi, adx;
    adif::write_contact(c, k.kept, adi, warnings);
    adif::AdxOut out(adx, defs);
    // The same write_contact serves both forms: given a string it writes ADI, given an AdxOut the
    // ADX record. The ADI text is then taken apart and written as ADX a second time, so the two
    // ways must agree to the byte.
    adif::write_contact(c, k.kept, out, warnings);
    EXPECT_TRUE(warnings.empty());
    adif::Record from_adi;
    qso::KeptReader r(adi, true);
    for (qso::KeptField f; r.next(f);) from_adi.fields.push_back({std::string(f.name), std::string(f.value), f.type});
    // The loop ends on a false next(), which alone does not say whether the text was used up or
    // could not be read on; ok() tells the two apart.
    EXPECT_TRUE(r.ok()) << adi;
    std::string want;
    adif::write_adx_record(from_adi, want, defs);
    EXPECT_EQ(adx, want);
    EXPECT_NE(adx.find(k.holds), std::string::npos) << adx;
    if (k.lacks) {
      EXPECT_EQ(adx.find(k.lacks), std::string::npos) << adx;
    }
  }
}

using Result = qlogtest::CliResult;

using qlogtest::logadif_run;

// Runs logadif on real files, once per back end. The tests change into the scenario's directory
// first, because the file names they use are relative. BackendTest supplies backend, which some
// tests set again to start a second, empty log.
class OtherForms : public qlogtest::BackendTest {
 protected:
  qlogtest::Scenario sc;
};

TEST_P(OtherForms, AnAdxFileComesInAsItsAdiFormWouldAndNeitherFormIsRefused) {
  ASSERT_EQ(chdir(sc.dir.c_str()), 0);
  const std::string sample = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/adif_adx_example.adx";
  Result r = logadif_run({"import", sample});
  EXPECT_EQ(r.rc, logadif::kDone) << r.err;
  EXPECT_NE(r.out.find("2 records read: 2 added"), std::string::npos) << r.out;
  Result ex = logadif_run({"export"});
  ASSERT_EQ(ex.rc, logadif::kDone) << ex.err;
  EXPECT_NE(ex.out.find("<CALL:5>VK9NS"), std::string::npos) << ex.out;
  EXPECT_NE(ex.out.find("<CALL:5>ON4UN"), std::string::npos) << ex.out;
  EXPECT_NE(ex.out.find("<QSO_DATE:8>19900620"), std::string::npos) << ex.out;
  // Again: both are duplicates now.
  r = logadif_run({"import", sample});
  EXPECT_NE(r.out.find("2 records read: 0 added, 2 duplicates"), std::string::npos) << r.out;

  // Neither form: said, exit 2, the log untouched even when a good file comes first.
  qlogtest::write_text("contacts.csv", "CALL,DATE\nW1AW,20240101\n");
  r = logadif_run({"import", sample, "contacts.csv"});
  EXPECT_EQ(r.rc, logadif::kFailed);
  EXPECT_NE(r.err.find("contacts.csv is neither ADIF (.adi), ADX nor Cabrillo"), std::string::npos) << r.err;
  // The good file's count would stand here had it been imported. Empty output shows that the forms
  // of all files are checked before the first one is read in.
  EXPECT_EQ(r.out, "");
}

// This also covers the OtherForms tests defined further down: GoogleTest expands the instances
// when the test program starts, and the reopened unnamed namespace is the same one within this
// source file. The parameter becomes part of the test name, so it has to stay letters and digits.
INSTANTIATE_TEST_SUITE_P(Backends, OtherForms, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace

namespace {

TEST_P(OtherForms, ACabrilloLogComesInByItsContestsColumns) {
  ASSERT_EQ(chdir(sc.dir.c_str()), 0);
  // The first QSO: line is in wide columns, the second has single blanks between the same items,
  // and the third stops after the sent report.
  qlogtest::write_text("wpx.log",
                       "START-OF-LOG: 3.0\nCONTEST: CQ-WPX-CW\nCALLSIGN: AA1ZZZ\n"
                       "QSO:  7005 CW 2009-05-30 0000 AA1ZZZ        599 1      S50A          599 1\n"
                       "QSO: 7006 CW 2009-05-30 0001 AA1ZZZ 599 2 EF8M 599 2\n"
                       "QSO: 7006 CW 2009-05-30 0002 AA1ZZZ 599\n"
                       "END-OF-LOG:\n");
  Result r = logadif_run({"import", "wpx.log"});
  EXPECT_EQ(r.rc, logadif::kRefused) << r.err;
  EXPECT_NE(r.out.find("3 records read: 2 added"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("wpx.log:6: the QSO: line of CQ-WPX-CW needs"), std::string::npos) << r.err;
  Result ex = logadif_run({"export"});
  EXPECT_NE(ex.out.find("<CALL:4>S50A <QSO_DATE:8>20090530 <TIME_ON:4>0000"), std::string::npos) << ex.out;
  EXPECT_NE(ex.out.find("<CALL:4>EF8M"), std::string::npos) << ex.out;
}

}  // namespace

namespace {

TEST_P(OtherForms, ExportAsAdxComesBackAsTheSameLog) {
  ASSERT_EQ(chdir(sc.dir.c_str()), 0);
  const std::string sample = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/adif_adx_example.adx";
  ASSERT_EQ(logadif_run({"import", sample}).rc, logadif::kDone);
  Result adi = logadif_run({"export", "first.adi"});
  ASSERT_EQ(adi.rc, logadif::kDone) << adi.err;
  Result adx = logadif_run({"export", "--adx", "log.adx"});
  ASSERT_EQ(adx.rc, logadif::kDone) << adx.err;
  std::string text = qlogtest::read_text("log.adx");
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ADX>\n", 0), 0u) << text;
  EXPECT_NE(text.find("<CALL>VK9NS</CALL>"), std::string::npos) << text;
  EXPECT_NE(text.find("<APP PROGRAMID=\"QLOG\" FIELDNAME=\"CONTACTNO\" TYPE=\"N\">1</APP>"), std::string::npos);
  // Into an empty log and out again as ADI: the same contacts, numbers and all.
  ASSERT_EQ(mkdir("again", 0755), 0);
  ASSERT_EQ(chdir("again"), 0);
  // The new directory gives the file back end a fresh log, and the server setting is asked for
  // anew, so that the import does not meet the contacts already stored. Both steps are needed for
  // the test to mean the same on either back end.
  backend.set(qlogtest::backend_server(GetParam()));
  Result in = logadif_run({"import", "../log.adx"});
  EXPECT_EQ(in.rc, logadif::kDone) << in.err;
  ASSERT_EQ(logadif_run({"export", "second.adi"}).rc, logadif::kDone);
  // The header is cut off because it holds the time of the export, which may differ between the
  // two files. Without an <EOH> the find gives npos and substr throws, so a damaged export cannot
  // pass as equal.
  auto body = [](std::string s) { return s.substr(s.find("<EOH>")); };
  EXPECT_EQ(body(qlogtest::read_text("second.adi")), body(qlogtest::read_text("../first.adi")));
}

}  // namespace

namespace {

TEST_P(OtherForms, ACabrilloLogOfTheDaysWithWhatIsMissingListed) {
  ASSERT_EQ(chdir(sc.dir.c_str()), 0);
  qlogtest::write_text("day.adi",
                       "<EOH>\n"
                       "<CALL:4>S50A <QSO_DATE:8>20260328 <TIME_ON:4>0000 <FREQ:5>7.005 <MODE:2>CW <RST_SENT:3>599 "
                       "<RST_RCVD:3>599 <EOR>\n"
                       "<CALL:4>EF8M <QSO_DATE:8>20260329 <TIME_ON:4>2359 <FREQ:6>14.025 <MODE:2>CW <EOR>\n"
                       "<CALL:4>W1AW <QSO_DATE:8>20260401 <TIME_ON:4>1200 <FREQ:6>14.025 <MODE:2>CW <EOR>\n");
  ASSERT_EQ(logadif_run({"import", "day.adi"}).rc, logadif::kDone);
  // The contest name is given in lower case and comes out in the table's spelling. Of the three
  // contacts, the one at 2359 on the last day is still inside the range and the one of April 1 is
  // outside.
  Result r = logadif_run({"cabrillo", "--contest", "cq-wpx-cw", "--from", "03/28/26", "--to", "03/29/26", "--call",
                          "DL1ABC", "--category", "power=LOW", "wpx.log"});
  // Missing exchange items do not prevent the log: the file is written with those columns blank,
  // the gaps are listed by contact number, and the exit code is kRefused instead of kDone.
  EXPECT_EQ(r.rc, logadif::kRefused) << r.err;
  EXPECT_NE(r.err.find("logadif: contact 1: missing STX, SRX\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("logadif: contact 2: missing RST_SENT, STX, RST_RCVD, SRX\n"), std::string::npos) << r.err;
  std::string log = qlogtest::read_text("wpx.log");
  EXPECT_EQ(log.rfind("START-OF-LOG: 3.0\nCONTEST: CQ-WPX-CW\nCALLSIGN: DL1ABC\n", 0), 0u) << log;
  EXPECT_NE(log.find("CATEGORY-MODE: CW\nCATEGORY-POWER: LOW\n"), std::string::npos) << log;
  // The frequency changes from MHz to kHz, right-aligned in five places: 7.005 becomes " 7005",
  // which is why two blanks follow QSO: here and one does before 14025.
  EXPECT_NE(log.find("QSO:  7005 CW 2026-03-28 0000 DL1ABC        599        S50A          599\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("QSO: 14025 CW 2026-03-29 2359 DL1ABC"), std::string::npos) << log;
  EXPECT_EQ(log.find("W1AW"), std::string::npos) << log;
  // The closing line is 12 characters with its line end, so this checks that nothing follows it.
  EXPECT_EQ(log.substr(log.size() - 12), "END-OF-LOG:\n");

  // Commands that cannot be carried out give kFailed, unlike a log with gaps. The first names no
  // contest, the second an unknown one, the third and fourth no call of one's own, and the fourth
  // also a category without an equals sign.
  for (auto args : std::vector<std::vector<std::string>>{{"cabrillo", "--call", "DL1ABC"},
                                                         {"cabrillo", "--contest", "NO-SUCH", "--call", "DL1ABC"},
                                                         {"cabrillo", "--contest", "CQ-WPX-CW"},
                                                         {"cabrillo", "--contest", "CQ-WPX-CW", "--category", "x"}}) {
    Result bad = logadif_run(args);
    EXPECT_EQ(bad.rc, logadif::kFailed) << bad.err;
    EXPECT_FALSE(bad.err.empty());
  }
}

// Without dates the contest's own contacts, by their CONTEST_ID, each with
// the exchange it keeps (as ADD and an import store it).
TEST_P(OtherForms, ACabrilloLogOfTheContestsOwnContactsWithTheirKeptExchange) {
  ASSERT_EQ(chdir(sc.dir.c_str()), 0);
  // Both contacts are of the same day, band and mode, so nothing but CONTEST_ID can keep EF8M out
  // of the log.
  qlogtest::write_text("run.adi",
                       "<EOH>\n"
                       "<CALL:4>S50A <QSO_DATE:8>20260328 <TIME_ON:4>0001 <FREQ:5>7.005 <MODE:2>CW <RST_SENT:3>599 "
                       "<RST_RCVD:3>599 <CONTEST_ID:9>CQ-WPX-CW <STX:1>7 <SRX:3>123 <EOR>\n"
                       "<CALL:4>EF8M <QSO_DATE:8>20260328 <TIME_ON:4>0002 <FREQ:5>7.006 <MODE:2>CW <RST_SENT:3>599 "
                       "<RST_RCVD:3>599 <CONTEST_ID:9>DX-SERIAL <STX:1>8 <SRX:1>9 <EOR>\n");
  ASSERT_EQ(logadif_run({"import", "run.adi"}).rc, logadif::kDone);
  Result r = logadif_run({"cabrillo", "--contest", "CQ-WPX-CW", "--call", "DL1ABC", "wpx.log"});
  // Each item the contest asks for is kept with S50A: the serial 7 sent and 123 received. Nothing
  // is listed as missing, so the result is kDone.
  EXPECT_EQ(r.rc, logadif::kDone) << r.err;
  std::string log = qlogtest::read_text("wpx.log");
  EXPECT_NE(log.find("QSO:  7005 CW 2026-03-28 0001 DL1ABC        599 7      S50A          599 123\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("EF8M"), std::string::npos) << log;
}

}  // namespace

namespace {

// The text of a file from its time stamp on (the line after it, in ADX).
std::string after_stamp(const std::string& text) {
  // The stamp has a blank inside, as in "20261220 180000", so searching for a blank right after
  // its opening tag would cut in the middle of it. Skipping a second '>' avoids that: in ADX this
  // is the end of the closing tag, in ADI the end of the tag that follows the stamp.
  size_t at = text.find("CREATED_TIMESTAMP");
  at = text.find_first_of("\n ", text.find('>', text.find('>', at) + 1));
  return at == std::string::npos ? text : text.substr(at);
}

// User-defined fields keep their definitions (type, enumeration, range)
// through ADX both ways: in its header as USERDEF elements, in its records as
// USERDEF FIELDNAME elements, as ADI writes USERDEFn in its header.
TEST_P(OtherForms, UserDefinedFieldsKeepTheirDefinitionsThroughAdx) {
  ASSERT_EQ(chdir(sc.dir.c_str()), 0);
  const std::string sample = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/adif_adx_example.adx";
  ASSERT_EQ(logadif_run({"import", sample}).rc, logadif::kDone);
  ASSERT_EQ(logadif_run({"export", "--adx", "first.adx"}).rc, logadif::kDone);
  const std::string first = qlogtest::read_text("first.adx");
  // The first text runs on to the end of the header, so it also fixes the order of the definitions
  // and that nothing comes after them. The elements in the records carry no TYPE, because the
  // sample's values came without one; the type stays with the definition.
  for (const char* want :
       {"    <USERDEF FIELDID=\"1\" TYPE=\"E\" ENUM=\"{S,M,L}\">SWEATERSIZE</USERDEF>\n"
        "    <USERDEF FIELDID=\"2\" TYPE=\"N\" RANGE=\"{5:20}\">SHOESIZE</USERDEF>\n"
        "    <USERDEF FIELDID=\"3\" TYPE=\"N\">EPC</USERDEF>\n  </HEADER>\n",
        "<USERDEF FIELDNAME=\"SWEATERSIZE\">M</USERDEF>", "<USERDEF FIELDNAME=\"SHOESIZE\">11</USERDEF>",
        "<USERDEF FIELDNAME=\"EPC\">32123</USERDEF>"})
    EXPECT_NE(first.find(want), std::string::npos) << want << "\n" << first;
  Result adi = logadif_run({"export"});
  // The length in each tag covers the name together with its list or range: "SWEATERSIZE,{S,M,L}"
  // is 19 characters and "SHOESIZE,{5:20}" is 15.
  EXPECT_NE(adi.out.find("<USERDEF1:19:E>SWEATERSIZE,{S,M,L}\n<USERDEF2:15:N>SHOESIZE,{5:20}\n<USERDEF3:3:N>EPC\n"),
            std::string::npos)
      << adi.out;

  // ADX -> log -> ADX: the same file.
  ASSERT_EQ(mkdir("adx", 0755), 0);
  ASSERT_EQ(chdir("adx"), 0);
  backend.set(qlogtest::backend_server(GetParam()));
  ASSERT_EQ(logadif_run({"import", "../first.adx"}).rc, logadif::kDone);
  ASSERT_EQ(logadif_run({"export", "--adx", "second.adx"}).rc, logadif::kDone);
  EXPECT_EQ(after_stamp(qlogtest::read_text("second.adx")), after_stamp(first));

  // ADI -> log -> ADX -> log -> ADI: the same file.
  ASSERT_EQ(mkdir("../adi", 0755), 0);
  ASSERT_EQ(chdir("../adi"), 0);
  backend.set(qlogtest::backend_server(GetParam()));
  // The definitions stand in another order than the contacts use them, and in mixed case while the
  // contacts use capitals. The exports are expected to keep the spelling of the definition but not
  // its number: EPC is USERDEF1 here and USERDEF3 there, which matches its first use in the second
  // contact.
  qlogtest::write_text("in.adi",
                       "Another logger\n<USERDEF1:3:N>EPC <USERDEF2:19:E>SweaterSize,{S,M,L} "
                       "<USERDEF3:15:N>ShoeSize,{5:20} <EOH>\n"
                       "<CALL:4>W1AW <QSO_DATE:8>20240105 <TIME_ON:4>1200 <FREQ:6>14.074 <MODE:3>FT8 "
                       "<SWEATERSIZE:1>L <SHOESIZE:2>11 <EOR>\n"
                       "<CALL:5>DL1AB <QSO_DATE:8>20240106 <TIME_ON:4>1300 <FREQ:5>7.074 <MODE:2>CW <EPC:5>32123 <EOR>\n");
  ASSERT_EQ(logadif_run({"import", "in.adi"}).rc, logadif::kDone);
  ASSERT_EQ(logadif_run({"export", "first.adi"}).rc, logadif::kDone);
  ASSERT_EQ(logadif_run({"export", "--adx", "log.adx"}).rc, logadif::kDone);
  EXPECT_NE(qlogtest::read_text("log.adx").find("<USERDEF FIELDID=\"1\" TYPE=\"E\" ENUM=\"{S,M,L}\">SweaterSize</USERDEF>"),
            std::string::npos)
      << qlogtest::read_text("log.adx");
  ASSERT_EQ(mkdir("again", 0755), 0);
  ASSERT_EQ(chdir("again"), 0);
  backend.set(qlogtest::backend_server(GetParam()));
  ASSERT_EQ(logadif_run({"import", "../log.adx"}).rc, logadif::kDone);
  ASSERT_EQ(logadif_run({"export", "second.adi"}).rc, logadif::kDone);
  const std::string second = qlogtest::read_text("second.adi");
  EXPECT_NE(second.find("<USERDEF3:3:N>EPC"), std::string::npos) << second;
  // Both files are exports of the program, one from before the trip through ADX and one from after
  // it. The input in.adi itself is not compared, since its header and numbering differ.
  EXPECT_EQ(after_stamp(second), after_stamp(qlogtest::read_text("../first.adi")));
}

}  // namespace
