// SPDX-License-Identifier: MIT
// logadif on both back ends: a log going out and coming back byte for byte,
// the duplicate and numbering rules, refused records with their lines, exit
// statuses, and an import killed part way.
#include "programs/logadif/logadif.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "programs/logadif/progress.h"
#include "qso/adif.h"
#include "qso/contact_log.h"
#include "recmgr/recmgr.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/cli.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/contacts.h"

namespace {

using qso::ContactRecord;

using Result = qlogtest::CliResult;

// One run of the program; its stdin_text argument is what import - reads.
using qlogtest::logadif_run;

// Zeroes the whole field before copying, so that no old bytes stay behind a shorter text. Text
// longer than the field is cut, and text of exactly its width is stored without a closing zero.
void put(char* field, const char* text, size_t width) {
  std::memset(field, 0, width);
  std::memcpy(field, text, std::min(width, std::strlen(text)));
}

// Times are clock readings written as numbers, so 2359 is 23:59 and 5 is 00:05. Both QSL marks
// start as 'N', and a test sets the other fields it needs on the result.
ContactRecord contact(int32_t no, const char* date, const char* call, double begtime, double endtime,
                      float freq, const char* emission) {
  return qlogtest::contact({.no = no, .date = date, .call = call, .begin = begtime, .end = endtime,
                            .freq = freq, .emission = emission, .sent = 'N', .got = 'N'});
}

// Contacts of every kind the log holds, with gaps in the numbers.
std::vector<ContactRecord> every_kind() {
  std::vector<ContactRecord> v;
  ContactRecord r = contact(1, "881231", "W1AW", 2359, 5, 14.074f, "FT8");  // ends the next day
  r.hisrst = 599;
  r.myrst = 579;
  r.power = 100;
  r.sentqsl = 'Y';
  r.gotqsl = 'Y';
  put(r.comment1, "Field day, 60 characters of comment to fill the whole width", 60);
  // These two bytes are not valid UTF-8, so the round trip holds only if export and import convert
  // between the code page and the file's text in matching ways.
  put(r.comment2, "Caf\x82 au lait \x9C 5", 60);  // CP437 letters outside ASCII
  v.push_back(r);
  // Begin and end of 0 mean midnight. They have to come back as times and not be lost as empty
  // fields.
  r = contact(2, "000101", "VE3/W1AW", 0, 0, 7.0405f, "CW");
  r.hisrst = 339;
  r.power = 5.5;
  v.push_back(r);
  r = contact(5, "690615", "DL1ABC/P", 1234, 1240, 3.573f, "FT4");
  r.gotqsl = 'Y';
  v.push_back(r);
  v.push_back(contact(9, "700101", "JA1XYZ", 1200, 1215, 28.4f, "USB"));
  v.push_back(contact(10, "991231", "VK2ABC", 800, 830, 7.1f, "LSB"));
  v.push_back(contact(11, "240229", "G4ABC", 1015, 1016, 144.174f, "OLIV"));
  v.push_back(contact(14, "240301", "K1ABCDEFG", 1900, 1930, 50.313f, "RTTY"));
  // A frequency of 0 must also survive the round trip, though it belongs to no band.
  v.push_back(contact(20, "240302", "N0CALL", 15, 16, 0, "SSB"));
  v.push_back(contact(21, "240303", "9A1A", 1111, 1112, 10.136f, "AM"));
  return v;
}

// Every record of the log in contact-number order; none without a log.
std::vector<ContactRecord> read_log() { return qlogtest::read_log(qlogtest::Log::MayBeMissing); }

std::vector<int32_t> numbers(const std::vector<ContactRecord>& list) {
  std::vector<int32_t> out;
  for (const auto& r : list) out.push_back(int32_t{r.contactno});
  return out;
}

// Compares as the raw record, so the filler bytes after a short text and fields a test did not set
// must match too, not just the visible values.
std::string bytes(const ContactRecord& r) { return std::string(reinterpret_cast<const char*>(&r), sizeof r); }

// An ADIF file of the contacts, as the export writes them.
std::string adif_of(const std::vector<ContactRecord>& list) {
  // The fixed time in the header makes the text depend on the contacts alone. Warnings from the
  // writer are dropped here; tests that care about them run the program's export instead.
  std::string out;
  adif::write_header(out, "20240101 000000");
  std::vector<std::string> warnings;
  for (const auto& r : list) adif::write_contact(r, out, warnings);
  return out;
}

using qlogtest::write_text;

// Runs each test on both back ends inside a scenario folder. seed() fills a log directly, without
// going through an import, and fresh_log() moves the test on to an empty one, so that a file
// exported from one log can be read into another.
class Logadif : public qlogtest::BackendTest {
 protected:
  void seed(const std::vector<ContactRecord>& list) {
    // Both resets follow the writing, so the program run next opens the log for itself and does
    // not find state left by the seeding.
    qlogtest::write_contacts(list);
    data::reset_state();
    recmgr::reset_state();
  }
  // The next test log: a new empty folder, and a new schema on the server.
  void fresh_log() {
    // State tied to the old log is dropped before the server setting and the folder change under
    // it. The log is found from the working folder, which is why files shared between logs are
    // named with sc.dir in front. The ASSERTs return from this helper only, so a caller that must
    // stop wraps it in ASSERT_NO_FATAL_FAILURE.
    recmgr::reset_state();
    backend.set(qlogtest::backend_server(GetParam()));
    std::string d = sc.dir + "/log" + std::to_string(++logs);
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(chdir(d.c_str()), 0);
  }
  qlogtest::Scenario sc;
  // Counts the folders made so far, giving log1, log2 and so on; mkdir would fail on a repeated
  // name.
  int logs = 0;
};

TEST_P(Logadif, ALogGoesOutAndComesBackByteForByteWithItsNumbers) {
  const auto log = every_kind();
  seed(log);
  std::string file = sc.dir + "/all.adi";
  Result ex = logadif_run({"export", file});
  ASSERT_EQ(ex.rc, 0) << ex.err;
  // The count goes to standard error because standard output may be carrying the contacts
  // themselves.
  EXPECT_NE(ex.err.find("9 contacts exported"), std::string::npos) << ex.err;
  // Standard output gets the same contacts.
  Result to_stdout = logadif_run({"export"});
  ASSERT_EQ(to_stdout.rc, 0) << to_stdout.err;
  // Compared from <EOH> on, since the header holds the time of writing and the two exports may
  // fall in different seconds.
  EXPECT_EQ(to_stdout.out.substr(to_stdout.out.find("<EOH>")),
            qlogtest::read_text(file).substr(qlogtest::read_text(file).find("<EOH>")));

  ASSERT_NO_FATAL_FAILURE(fresh_log());
  Result im = logadif_run({"import", file});
  ASSERT_EQ(im.rc, 0) << im.err;
  EXPECT_NE(im.out.find("9 records read: 9 added, 0 duplicates skipped, 0 refused"), std::string::npos) << im.out;
  auto back = read_log();
  // Must stop the test on a mismatch: equal lists of numbers also mean equal lengths, which the
  // indexing in the loop relies on.
  ASSERT_EQ(numbers(back), numbers(log));
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(bytes(back[i]), bytes(log[i])) << "contact " << log[i].contactno;
}

TEST_P(Logadif, ASecondImportAddsNothingAndDuplicatesAreSkippedByCallDateTimeAndBand) {
  // 14.074 and 14.200 MHz both lie in the 20 metre band, so the second record repeats the first
  // although frequency and mode differ. 7.074 lies in the 40 metre band, and W1AW/P counts as
  // another call than W1AW.
  std::vector<ContactRecord> file = {
      contact(0, "240105", "W1AW", 1200, 1201, 14.074f, "FT8"),
      contact(0, "240105", "W1AW", 1200, 1201, 14.200f, "SSB"),  // the same band: a duplicate
      contact(0, "240105", "W1AW", 1200, 1201, 7.074f, "FT8"),   // another band
      contact(0, "240105", "W1AW", 1201, 1202, 14.074f, "FT8"),  // another time
      contact(0, "240106", "W1AW", 1200, 1201, 14.074f, "FT8"),  // another day
      contact(0, "240105", "W1AW/P", 1200, 1201, 14.074f, "FT8"),
  };
  // Written without numbers: the importer numbers them.
  std::string text = adif_of(file);
  // Each pass removes the first tag left, until none is found. The tag matches because the
  // contacts were made with number 0, one digit long.
  for (size_t at; (at = text.find("<APP_QLOG_CONTACTNO:1>0")) != std::string::npos;)
    text.erase(at, std::strlen("<APP_QLOG_CONTACTNO:1>0"));
  write_text(sc.dir + "/day.adi", text);
  Result first = logadif_run({"import", sc.dir + "/day.adi"});
  ASSERT_EQ(first.rc, 0) << first.err;
  EXPECT_NE(first.out.find("6 records read: 5 added, 1 duplicates skipped"), std::string::npos) << first.out;
  // The skipped duplicate uses up no number, so the five added run on without a gap.
  EXPECT_EQ(numbers(read_log()), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  Result again = logadif_run({"import", "-"}, text);
  ASSERT_EQ(again.rc, 0) << again.err;
  // Six this time and not five: the record that repeated another within the file also matches a
  // stored contact now.
  EXPECT_NE(again.out.find("6 records read: 0 added, 6 duplicates skipped"), std::string::npos) << again.out;
  EXPECT_EQ(read_log().size(), 5u);
}

TEST_P(Logadif, ContactNumbersAreKeptWhenFreeElseTheNextAfterTheHighestInFileOrder) {
  // Numbers 1 and 3 are used and 2 is free. N1A asks for 3 and gets 3 + 1 = 4, N1B keeps 2, and
  // N1C keeps 40. N1D asks for 4, which N1A now holds, so it gets 40 + 1 = 41.
  seed({contact(1, "240101", "K1A", 1000, 1001, 14.0f, "CW"), contact(3, "240101", "K1B", 1010, 1011, 14.0f, "CW")});
  std::vector<ContactRecord> file = {
      contact(3, "240102", "N1A", 1000, 1001, 14.0f, "CW"),   // 3 is taken: 4
      contact(2, "240102", "N1B", 1010, 1011, 14.0f, "CW"),   // 2 is free: kept
      contact(40, "240102", "N1C", 1020, 1021, 14.0f, "CW"),  // kept
      contact(4, "240102", "N1D", 1030, 1031, 14.0f, "CW"),   // taken by the first: 41
  };
  write_text(sc.dir + "/n.adi", adif_of(file));
  Result r = logadif_run({"import", sc.dir + "/n.adi"});
  ASSERT_EQ(r.rc, 0) << r.err;
  auto log = read_log();
  ASSERT_EQ(numbers(log), (std::vector<int32_t>{1, 2, 3, 4, 40, 41}));
  // The log is read in number order, so the indexes 1, 3 and 5 are the numbers 2, 4 and 41.
  EXPECT_EQ(std::string(log[1].callsign, 3), "N1B");
  EXPECT_EQ(std::string(log[3].callsign, 3), "N1A");
  EXPECT_EQ(std::string(log[5].callsign, 3), "N1D");
}

// Calls of up to 15 characters, as other programs log them: imported
// whole, found by the call key, and written back by every export.
TEST_P(Logadif, LongCallsGoInWholeAndOutInEveryForm) {
  // The last call is exactly 15 characters long, the most that is accepted. The refused one
  // further down has 16.
  const char* const calls[] = {"SV1/SV5FRI", "DU7/PA0HIP", "HB0/OK6DJ/P", "LA5WNA/QRP/P", "OL90ITALIA", "R1943STALINGRAD"};
  std::string text = "<ADIF_VER:5>3.1.4 <PROGRAMID:6>WSJT-X <EOH>\n";
  int minute = 0;
  for (const char* call : calls) {
    char rec[320];
    std::snprintf(rec, sizeof rec,
                  "<call:%zu>%s <gridsquare:0> <mode:3>FT8 <rst_sent:3>599 <rst_rcvd:3>579 <qso_date:8>20240105 "
                  "<time_on:6>12%02d15 <qso_date_off:8>20240105 <time_off:6>12%02d30 <band:3>20m <freq:9>14.075210 <eor>\n",
                  std::strlen(call), call, minute, minute);
    ++minute;
    text += rec;
  }
  // Too long, and a character a call never has: refused by name.
  text += "<call:16>SV1/SV5FRI/QRP/P <qso_date:8>20240105 <time_on:4>1300 <eor>\n";
  text += "<call:10>DU7_PA0HIP <qso_date:8>20240105 <time_on:4>1301 <eor>\n";
  write_text(sc.dir + "/long.adi", text);
  Result im = logadif_run({"import", sc.dir + "/long.adi"});
  // Status 1 means that some records were refused while the rest went in; status 2, in other
  // tests, means that the command could not be done.
  EXPECT_EQ(im.rc, 1) << im.err;
  EXPECT_NE(im.out.find("8 records read: 6 added, 0 duplicates skipped, 2 refused"), std::string::npos) << im.out;
  EXPECT_NE(im.err.find("long.adi:8: CALL \"SV1/SV5FRI/QRP/P\" is longer than 15 characters"), std::string::npos)
      << im.err;
  EXPECT_NE(im.err.find("long.adi:9: CALL \"DU7_PA0HIP\" holds more than letters, digits and \"/\""),
            std::string::npos)
      << im.err;
  auto log = read_log();
  ASSERT_EQ(log.size(), std::size(calls));
  // The file gives no contact numbers, so they are handed out in file order and the log lists the
  // calls in that same order.
  for (size_t i = 0; i < log.size(); ++i)
    EXPECT_EQ(std::string(log[i].callsign, strnlen(log[i].callsign, sizeof log[i].callsign)), calls[i]);

  // Found by the call key, the whole of it.
  qso::ContactLog cl;
  ASSERT_TRUE(cl.open(recmgr::place_of("QLOG.DAT"), qso::ContactLog::Open::Existing).ok());
  for (const char* call : calls) {
    // Zeroed so that the rest of the key is filler, as in a stored record. The memcmp then covers
    // the whole field, which would show a call cut short or followed by stray bytes.
    ContactRecord probe{}, got{};
    std::memcpy(probe.callsign, call, std::strlen(call));
    ASSERT_TRUE(cl.equal(qso::Key::Call, probe, got).ok()) << call;
    EXPECT_EQ(std::memcmp(got.callsign, probe.callsign, sizeof got.callsign), 0) << call;
  }
  // Closed before the exports below open the same log themselves.
  cl.close();

  Result adi = logadif_run({"export"});
  ASSERT_EQ(adi.rc, 0) << adi.err;
  Result adx = logadif_run({"export", "--adx"});
  ASSERT_EQ(adx.rc, 0) << adx.err;
  for (const char* call : calls) {
    // The length in the tag is checked together with the call, since a wrong one would make a
    // reader cut the value or run past it.
    EXPECT_NE(adi.out.find("<CALL:" + std::to_string(std::strlen(call)) + ">" + call), std::string::npos) << call;
    EXPECT_NE(adx.out.find(std::string("<CALL>") + call + "</CALL>"), std::string::npos) << call;
  }
  // And back from each form into a log of its own, the same contacts.
  for (const Result* form : {&adi, &adx}) {
    // The loop goes over pointers so that the address tells which form this is. The file is
    // written before fresh_log() changes the folder, and its full path stays good afterwards.
    const std::string file = sc.dir + (form == &adx ? "/long.adx" : "/long-out.adi");
    write_text(file, form->out);
    ASSERT_NO_FATAL_FAILURE(fresh_log());
    Result again = logadif_run({"import", file});
    EXPECT_EQ(again.rc, 0) << again.err;
    auto back = read_log();
    ASSERT_EQ(back.size(), log.size());
    // Compared with the first log and not with the input text, so the numbers given at the first
    // import must come back as well.
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(bytes(back[i]), bytes(log[i])) << calls[i];
  }
}

TEST_P(Logadif, RefusedRecordsAreToldWithTheirLinesAndTheRestGoIn) {
  std::string text =
      "made by hand\n"
      "<ADIF_VER:5>3.1.0 <EOH>\n"
      "<CALL:4>W1AW <QSO_DATE:8>20240105 <TIME_ON:4>1200 <EOR>\n"
      "<QSO_DATE:8>20240105\n"
      "<TIME_ON:4>1300 <EOR>\n"
      "<CALL:4>K1AB <QSO_DATE:8>20240105 <TIME_ON:4>1400 <EOR>\n"
      "<CALL:4>N1CD <QSO_DATE:8>21240105 <TIME_ON:4>1500 <EOR>\n";
  write_text(sc.dir + "/bad.adi", text);
  Result r = logadif_run({"import", sc.dir + "/bad.adi"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find(sc.dir + "/bad.adi:4: "), std::string::npos) << r.err;  // no CALL
  EXPECT_NE(r.err.find(sc.dir + "/bad.adi:7: "), std::string::npos) << r.err;  // 2124 is no date of the log
  EXPECT_NE(r.out.find("4 records read: 2 added, 0 duplicates skipped, 2 refused"), std::string::npos) << r.out;
  EXPECT_EQ(read_log().size(), 2u);
}

// Escape sequences in a file, or in a log an older build filled, reach
// standard error shown, never raw; a mode holding one is not stored.
TEST_P(Logadif, EscapesInFieldsAreShownInItsMessagesNeverSent) {
  // Looks for single bytes: escape, bell, and 0x9B, the one-byte form of escape and bracket. A
  // UTF-8 character holding the byte 0x9B would match as well, so expected messages must not
  // contain one.
  auto raw = [](const std::string& s) { return s.find_first_of("\x1b\x07\x9b") != std::string::npos; };
  // The lengths count the control bytes, so each sequence arrives whole as a value: escape,
  // bracket, 2 and J make the 4 of MODE. In the third record the sequence stands where the length
  // belongs, so it is the tag itself that gets quoted in the message.
  write_text(sc.dir + "/evil.adi",
             "<CALL:4>W1AW <QSO_DATE:8>20240105 <TIME_ON:4>1200 <MODE:4>\x1b[2J "
             "<COMMENT:18>\x1b]52;c;aGk=\x07 hello <EOR>\n"
             "<CALL:4>K1AB <QSO_DATE:8>20240105 <TIME_ON:4>1300 <SUBMODE:5>\x1b[31m <MODE:3>FT8 <EOR>\n"
             "<CALL:\x1b]0;t\x07>G3X <EOR>\n");
  Result r = logadif_run({"import", sc.dir + "/evil.adi"});
  EXPECT_FALSE(raw(r.err) || raw(r.out)) << r.err;
  EXPECT_NE(r.err.find(":1: MODE \"\\x1b[2J\" has characters outside ADIF's"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":2: SUBMODE \"\\x1b[31m\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":3: bad length in <CALL:\\x1b]0;t\\x07>"), std::string::npos) << r.err;
  auto log = read_log();
  ASSERT_EQ(log.size(), 2u);
  // The first contact is stored with its mode left empty. The second loses just its SUBMODE and
  // takes FT8 from MODE.
  EXPECT_EQ(std::string(log[0].emission, 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(log[1].emission, 3), "FT8");

  // An emission stored raw before: export says so with the code page's
  // glyph for the byte (an arrow), as it writes it.
  fresh_log();
  // Seeded straight into the log, because an import would have refused to store this mode.
  ContactRecord old = contact(1, "240101", "K1A", 1000, 1001, 14.0f, "\x1b[2J");
  seed({old});
  r = logadif_run({"export", sc.dir + "/out.adi"});
  EXPECT_FALSE(raw(r.err) || raw(r.out)) << r.err;
  EXPECT_NE(r.err.find("emission \"\u2190[2J\" is no ADIF mode"), std::string::npos) << r.err;
}

TEST_P(Logadif, ExportKeepsTheDaysAskedForAcrossTheCentury) {
  // Stored dates have two-digit years, so compared as plain text 000101 would come before 991231
  // and this range would be empty. The days on either side of the range show that both ends are
  // included and nothing beyond them.
  seed({contact(1, "991230", "K1A", 1000, 1001, 14.0f, "CW"), contact(2, "991231", "K1B", 1000, 1001, 14.0f, "CW"),
        contact(3, "000101", "K1C", 1000, 1001, 14.0f, "CW"), contact(4, "000102", "K1D", 1000, 1001, 14.0f, "CW")});
  // The two options also try both ways of giving a value: as the next argument and after an equals
  // sign.
  Result r = logadif_run({"export", "--from", "12/31/99", "--to=01/01/00"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.find("K1A"), std::string::npos);
  EXPECT_NE(r.out.find("K1B"), std::string::npos);
  EXPECT_NE(r.out.find("K1C"), std::string::npos);
  EXPECT_EQ(r.out.find("K1D"), std::string::npos);
  EXPECT_NE(r.err.find("2 contacts exported"), std::string::npos) << r.err;
}

TEST_P(Logadif, UsageUnreadableInputsAndLogsThatCannotBeOpenedGive2AndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Inputs are checked before anything is stored: with "-" and a missing file together, the whole
  // import is turned down. The last case has a correct command line and fails only for want of a
  // log.
  const Case cases[] = {
      {{}, "Usage: logadif"},
      {{"convert"}, "unknown command convert"},
      {{"import"}, "needs at least one FILE"},
      {{"import", "--fast", "x.adi"}, "no option --fast"},
      {{"import", "-", "missing.adi"}, "cannot read missing.adi"},
      {{"import", "."}, "it is a folder"},
      {{"export", "--from", "02/30/24"}, "02/30/24 is no date"},
      {{"export", "--to"}, "--to needs a date"},
      {{"export", "--from", "02/01/24", "--to", "01/01/24"}, "after the --to date"},
      {{"export", "a.adi", "b.adi"}, "one FILE"},
      {{"export", "out.adi"}, "there is no log here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Result r = logadif_run(c.args);
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Read after each case, so a command that made or filled a log before giving up is caught at
    // the case that did it.
    EXPECT_TRUE(read_log().empty());
    EXPECT_FALSE(sc.exists("out.adi"));
  }
  // Only on this back end is the log a file in the folder, so only here can its absence be seen on
  // disk.
  if (GetParam() == "sqlite") {
    EXPECT_FALSE(sc.exists("QLOG.DAT"));
  }
  Result help = logadif_run({"--help"});
  EXPECT_EQ(help.rc, 0);
  for (const char* says : {"export", "import", "QLOG_SERVER", "--from", "Exit status"})
    EXPECT_NE(help.out.find(says), std::string::npos) << says;
  EXPECT_EQ(logadif_run({"--version"}).out, std::string("logadif ") + QLOG_VERSION + "\n");
}

TEST_P(Logadif, ExportNeverReplacesTheLogItself) {
  seed({contact(1, "240101", "K1A", 1000, 1001, 14.0f, "CW")});
  if (GetParam() == "sqlite") {
    // Written with ./ in front, so the log has to be recognised even when the name is not spelled
    // the way the program spells it.
    Result r = logadif_run({"export", "./QLOG.DAT"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("is the log itself"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_log().size(), 1u);
}

TEST_P(Logadif, ALogOfOtherRecordsIsRefused) {
  // A file with the log's name but another record layout and key. It opens as a data file, so the
  // import must notice the difference itself and not write contacts into it.
  ASSERT_EQ(rmtest::create("QLOG.DAT", rmtest::make_spec(100, 512, {{{1, 4, rmtest::EXT, rmtest::INT}}})), 0);
  write_text(sc.dir + "/one.adi", "<CALL:4>W1AW <QSO_DATE:8>20240105 <TIME_ON:4>1200 <EOR>\n");
  Result r = logadif_run({"import", sc.dir + "/one.adi"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_NE(r.err.find("not a contact log"), std::string::npos) << r.err;
}

// The contacts of the kill test: many, each its own.
std::vector<ContactRecord> many(int n) {
  std::vector<ContactRecord> v;
  for (int i = 0; i < n; ++i) {
    char call[16];
    // The remainder keeps the number to five digits, so the longest call, such as K99999AB, fits
    // the buffer. Calls stay distinct up to 100000 contacts, which keeps the importer from
    // skipping any as duplicates.
    std::snprintf(call, sizeof call, "K%dAB", i % 100000);
    v.push_back(contact(i + 1, "240105", call, 1200 + i % 60, 1201, 14.074f, "FT8"));
  }
  return v;
}

TEST_P(Logadif, AnImportKilledAnywhereKeepsItsFinishedBatchesAndARerunCompletesIt) {
  // About a second of importing on each back end (the server is slower).
  const int kContacts = GetParam() == "sqlite" ? 20000 : 4000, kBatch = 100;
  const auto contacts = many(kContacts);
  const std::string file = sc.dir + "/many.adi";
  write_text(file, adif_of(contacts));
  // Seeded from the clock, so the kills land at different moments from one run to the next.
  std::mt19937 rng(static_cast<unsigned>(time(nullptr)));
  int partial = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(fresh_log());
    // Taken before the fork, so the child can compare it with its parent afterwards.
    pid_t parent = getpid();
    pid_t child = fork();
    // The importer's server sessions by name: its commit may land after the
    // kill, so the log is read once they are gone.
    const std::string app = "qlog_killed_import_" + std::to_string(parent);
    if (child == 0) {
      // Has the kernel kill the importer if the test itself dies. The parent could already be gone
      // by the time this takes effect, and then no signal would come, so the child checks its
      // parent once more and leaves.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      if (GetParam() == "postgres") {
        // The name is added to the connection settings in the child only, so the parent can wait
        // for exactly these sessions while its own keep their usual settings.
        const std::string conninfo = std::string(std::getenv("QLOG_SERVER")) + " application_name=" + app;
        if (setenv("QLOG_SERVER", conninfo.c_str(), 1) != 0) _exit(1);
      }
      std::FILE* null = std::fopen("/dev/null", "w");
      // Leaves with _exit, so the child does not run the test program's exit handlers or flush
      // output buffers copied by the fork. The second limit is set very high, leaving the count of
      // 100 to end each batch.
      _exit(logadif::import_files(qso::log_place(), {file}, logadif::BatchLimits{kBatch, 1e9}, stdin, null, null));
    }
    ASSERT_GT(child, 0);
    // Waits between 50 and 449 milliseconds, so the kill may come before the log exists, during
    // the import or after its end.
    timespec ts{0, static_cast<long>(50 + rng() % 400) * 1000000L};
    nanosleep(&ts, nullptr);
    kill(child, SIGKILL);
    int status = 0;
    // Returns once the importer is gone, so it can no longer write while the log is examined.
    waitpid(child, &status, 0);
    if (GetParam() == "postgres") {
      ASSERT_TRUE(qlogtest::wait_for_sessions_to_end(app));
    }

    // Killed before it made the log, there is none; else it is sound.
    if (GetParam() == "sqlite" && access("QLOG.DAT", F_OK) == 0) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2("QLOG.DAT", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      // SQLite answers this check with a single row reading "ok" when it finds no damage.
      EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
    // Whole batches from the start of the file, nothing else.
    auto got = read_log();
    EXPECT_EQ(got.size() % kBatch, 0u) << got.size();
    // Position i must hold contact i of the file, number included, so a missing or reordered batch
    // fails even when the total is right.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(bytes(got[i]), bytes(contacts[i])) << i;
    // Counts the rounds that were really interrupted: something was stored, but not everything.
    if (!got.empty() && got.size() < contacts.size()) ++partial;

    Result rerun = logadif_run({"import", file});
    ASSERT_EQ(rerun.rc, 0) << rerun.err;
    // What survived the kill is skipped and the rest added, so the two figures sum to kContacts.
    // With 1500 of 4000 stored, the rerun reports 2500 added and 1500 skipped.
    EXPECT_NE(rerun.out.find(std::to_string(kContacts - got.size()) + " added, " + std::to_string(got.size()) +
                             " duplicates skipped"),
              std::string::npos)
        << rerun.out;
    EXPECT_EQ(read_log().size(), contacts.size());
  }
  // A note and not a failure, because the moment of the kill is random and may miss the import in
  // each round.
  if (partial == 0) std::printf("note: no round was killed in the middle of the import\n");
}

TEST(LogadifProgress, ALineOnATerminalAndNothingElsewhere) {
  int master = -1, slave = -1;
  // The slave end counts as a terminal and the memory stream does not. What is written to the
  // slave can be read back from the master.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::FILE* tty = fdopen(slave, "w");
  char* text = nullptr;
  size_t len = 0;
  std::FILE* pipe_like = open_memstream(&text, &len);
  {
    // The inner block ends the life of both objects before their streams are closed below.
    logadif::Progress on(tty, "imported"), off(pipe_like, "imported");
    timespec ts{0, 300 * 1000000L};
    nanosleep(&ts, nullptr);
    on.update(1234, 0.5);
    off.update(1234, 0.5);
  }
  std::fclose(tty);
  // The length and text of a memory stream are up to date only after a flush or close, so len is
  // checked after this. The buffer then belongs to the caller, hence the free().
  std::fclose(pipe_like);
  EXPECT_EQ(len, 0u);
  std::free(text);
  // One byte more than is read, and zeroed. The text stays readable from the master although the
  // slave has been closed.
  char buf[512] = {};
  ssize_t n = read(master, buf, sizeof buf - 1);
  close(master);
  ASSERT_GT(n, 0);
  std::string shown(buf, static_cast<size_t>(n));
  EXPECT_NE(shown.find("imported 1234 records"), std::string::npos) << shown;
  EXPECT_NE(shown.find("50%"), std::string::npos) << shown;
}

// Runs each Logadif test once per back end and puts its name at the end of the test's name. Tests
// read it with GetParam() where the two differ.
INSTANTIATE_TEST_SUITE_P(Backends, Logadif, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
