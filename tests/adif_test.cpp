// SPDX-License-Identifier: MIT
#include "qso/adif.h"
#include "qso/adif_kept.h"
#include "tests/support/contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using qso::ContactRecord;

// One step of the reader. The error is filled for Broken results and left empty for the others.
struct Read {
  adif::ReadStatus status;
  adif::Record rec;
  std::string error;
};

// Calls next() on one record and one error string until End, copying each step into the list. The
// guard caps the list at 1000 steps, so a reader that failed to reach End would show up as a wrong
// count in the calling test instead of a hang.
std::vector<Read> read_all(std::FILE* f, const char* name) {
  std::vector<Read> out;
  adif::Reader reader(f, name);
  adif::Record rec;
  std::string error;
  for (int guard = 0; guard < 1000; ++guard) {
    adif::ReadStatus st = reader.next(rec, error);
    if (st == adif::ReadStatus::End) break;
    // The record is copied because next() is given the same object again. The error string is
    // shared between calls too, so text from an earlier broken record must not leak into a later
    // good one.
    out.push_back({st, rec, st == adif::ReadStatus::Broken ? error : ""});
  }
  return out;
}

// Uses EXPECT and a plain return because gtest's ASSERT macros work only in functions that return
// void. A fixture that cannot be opened gives an empty list, which the callers' ASSERT on the size
// catches before they index into it.
std::vector<Read> read_fixture(const char* name) {
  std::string path = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/" + name;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return {};
  auto out = read_all(f, name);
  std::fclose(f);
  return out;
}

// The stream reads straight from the string's own memory, so the string has to outlive it. Mode
// "r" means nothing is written through the const_cast.
std::vector<Read> read_text(const std::string& text) {
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  auto out = read_all(f, "mem.adi");
  std::fclose(f);
  return out;
}

// An absent field gives "(none)" and an empty one gives "", so a test can tell the two apart
// without touching a null pointer.
std::string value(const adif::Record& rec, const char* name) {
  const adif::Field* f = rec.find(name);
  return f ? f->value : "(none)";
}

// Stops at the first NUL or at the width, whichever comes first, so a value that fills its field,
// such as the emission "PSK3" in 4 bytes, needs no terminator.
std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// ---- The reader ----

TEST(AdifReader, HeaderCaseTypesAndTextBetweenFields) {
  auto recs = read_fixture("header.adi");
  ASSERT_EQ(recs.size(), 2u);
  const adif::Record& a = recs[0].rec;
  EXPECT_EQ(recs[0].status, adif::ReadStatus::Record);
  EXPECT_EQ(a.line, 8);
  EXPECT_EQ(a.find("ADIF_VER"), nullptr);  // header fields stay in the header
  EXPECT_EQ(value(a, "CALL"), "W1AW");
  EXPECT_EQ(value(a, "QSO_DATE"), "20240115");
  EXPECT_EQ(a.find("QSO_DATE")->type, 'D');
  EXPECT_EQ(a.find("FREQ")->type, 'N');
  EXPECT_EQ(value(a, "EPC"), "12345");            // user-defined
  EXPECT_EQ(value(a, "APP_OTHERLOG_ID"), "777");  // application field
  const adif::Record& b = recs[1].rec;
  EXPECT_EQ(recs[1].status, adif::ReadStatus::Record);
  EXPECT_EQ(b.line, 12);
  // The reader hands values on as they were written. Turning a call into upper case is the work of
  // to_contact.
  EXPECT_EQ(value(b, "CALL"), "dl1abc");
  EXPECT_EQ(value(b, "TIME_OFF"), "0010");
  EXPECT_EQ(value(b, "SUBMODE"), "USB");
}

TEST(AdifReader, NoHeaderCrLfAndNoEorAtTheEnd) {
  auto recs = read_fixture("noheader.adi");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(value(recs[0].rec, "CALL"), "G4XYZ");
  EXPECT_EQ(value(recs[0].rec, "SUBMODE"), "FT4");
  // A last record without its EOR still counts as a whole record, as long as its last value is
  // complete. A value cut short by the end of the file is Broken instead, as the last entry of
  // broken.adi shows.
  EXPECT_EQ(recs[1].status, adif::ReadStatus::Record);
  EXPECT_EQ(recs[1].rec.line, 2);
  EXPECT_EQ(value(recs[1].rec, "COMMENT"), "hello");
  EXPECT_EQ(value(recs[1].rec, "APP_X_Y"), "z");
}

TEST(AdifReader, Utf8LengthsInBytesOrInCharacters) {
  // Both fixtures must give the same records although the lengths in their tags count different
  // things, so one set of checks serves the two.
  for (const char* name : {"utf8_bytes.adi", "utf8_chars.adi"}) {
    SCOPED_TRACE(name);
    auto recs = read_fixture(name);
    ASSERT_EQ(recs.size(), 2u);
    for (const Read& r : recs) EXPECT_EQ(r.status, adif::ReadStatus::Record) << r.error;
    // This value is 9 characters but 13 bytes, since four of its letters take two bytes in UTF-8.
    // The literal is split before the "d" because a hex escape swallows every hex digit that
    // follows it.
    EXPECT_EQ(value(recs[0].rec, "COMMENT"), "Caf\xc3\xa9 \xc5\x81\xc3\xb3" "d\xc5\xba");
    EXPECT_EQ(value(recs[1].rec, "NOTES"), "M\xc3\xbcller");
    EXPECT_EQ(value(recs[1].rec, "CALL"), "F5ABD");
  }
}

TEST(AdifReader, BrokenRecordsAreRefusedAndReadingGoesOn) {
  auto recs = read_fixture("broken.adi");
  // A refused record takes a place in the list like a good one, so the positions below match the
  // table entry for entry.
  ASSERT_EQ(recs.size(), 8u);
  struct Want {
    adif::ReadStatus status;
    // Holds the whole error text for a Broken entry and the value of CALL for a Record. "(none)"
    // stands for a record that came through without a CALL.
    const char* call_or_error;
  };
  const Want want[] = {
      {adif::ReadStatus::Record, "W1AA"},
      {adif::ReadStatus::Broken, "broken.adi:2: bad length in <CALL:x>"},
      {adif::ReadStatus::Broken, "broken.adi:4: bad length in <TIME_ON:3>: the value runs on after it"},
      {adif::ReadStatus::Record, "(none)"},
      {adif::ReadStatus::Record, "W1AE"},
      {adif::ReadStatus::Record, "W1AF"},
      {adif::ReadStatus::Record, "W1AG"},
      {adif::ReadStatus::Broken, "broken.adi:9: field COMMENT cut by the end of the file"},
  };
  // The size was asserted to be 8 above, which is also the length of the table, so want[i] stays
  // in range.
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].status, want[i].status);
    if (want[i].status == adif::ReadStatus::Broken)
      EXPECT_EQ(recs[i].error, want[i].call_or_error);
    else
      EXPECT_EQ(value(recs[i].rec, "CALL"), want[i].call_or_error);
  }
  // The records the reader passes on without a required field are refused
  // by the mapping, each with its reason.
  ContactRecord c;
  // The contact is reused by these calls and not looked at; just the result matters here.
  EXPECT_EQ(adif::to_contact(recs[3].rec, c).reason, "no CALL");
  EXPECT_EQ(recs[3].rec.line, 5);
  EXPECT_EQ(adif::to_contact(recs[4].rec, c).reason, "no QSO_DATE");
  EXPECT_EQ(adif::to_contact(recs[5].rec, c).reason, "no TIME_ON");
  EXPECT_TRUE(adif::to_contact(recs[6].rec, c).ok);
}

TEST(AdifReader, OverLongValueIsCappedAndSkipped) {
  // The value has to be longer than kMaxValue for the cap to be reached. At 3 MiB it also runs far
  // beyond what a reader would sensibly hold at once.
  std::string big(3 * 1024 * 1024, 'x');
  std::string file = "<CALL:4>W1AW<QSO_DATE:8>20240101<TIME_ON:4>0001<NOTES:" +
                     std::to_string(big.size()) + ">" + big + "<EOR>\n" +
                     "<CALL:4>W1AX<QSO_DATE:8>20240101<TIME_ON:4>0002<EOR>\n";
  std::FILE* f = fmemopen(file.data(), file.size(), "r");
  // The reader is built here and not through read_text because the test needs its byte count after
  // the last record.
  adif::Reader reader(f, "big.adi");
  adif::Record rec;
  std::string error;
  ASSERT_EQ(reader.next(rec, error), adif::ReadStatus::Record) << error;
  // The value is cut to the cap, yet the record still counts as good and carries no error.
  EXPECT_EQ(value(rec, "NOTES").size(), adif::Reader::kMaxValue);
  // Finding the second record shows that the rest of the long value was skipped by its declared
  // length. Stopping at the cap would leave the reader in the middle of the run of x.
  ASSERT_EQ(reader.next(rec, error), adif::ReadStatus::Record) << error;
  EXPECT_EQ(value(rec, "CALL"), "W1AX");
  EXPECT_EQ(rec.line, 2);
  EXPECT_EQ(reader.next(rec, error), adif::ReadStatus::End);
  // Skipped bytes count as read, so the total equals the size of the input and not the size of
  // what was kept.
  EXPECT_EQ(reader.bytes_read(), file.size());
  std::fclose(f);
}

TEST(AdifReader, SmallCases) {
  // A byte-order mark, an empty record, a tag of no field, a '<' in text.
  auto recs = read_text("\xEF\xBB\xBF<eoh><EOR><CALL:2>AB <FOO> a < b <eor>");
  // The empty record before CALL yields no entry, neither a Record nor a Broken one.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(value(recs[0].rec, "CALL"), "AB");
  // A header that starts with a field (no text before it).
  recs = read_text("<ADIF_VER:5>3.1.0<EOH><CALL:2>CD<EOR>");
  ASSERT_EQ(recs.size(), 1u);
  // The one field is CALL. ADIF_VER was dropped with the header even though the input opens with a
  // tag, as a file without a header does.
  EXPECT_EQ(recs[0].rec.fields.size(), 1u);
  // A header alone; an empty file.
  EXPECT_TRUE(read_text("Header <PROGRAMID:3>ABC").empty());
  EXPECT_TRUE(read_text("").empty());
  // A value that swallows the next tag.
  recs = read_text("<CALL:6>W1AW<QSO_DATE:8>20240101<EOR>");
  // Six bytes from the start of the value are "W1AW<Q", so what follows is "SO_DATE:8>" and not a
  // tag. That is how the wrong length is noticed, and the whole record is refused with one entry.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].error, "mem.adi:1: bad length in <CALL:6>: the value runs on after it");
}

// Damaged copies of the fixtures: the reader always comes to the end of the
// input, reads every byte and never reads past its buffer.
TEST(AdifReader, DamagedInputEndsCleanly) {
  // All the fixtures joined in one string, from which each round cuts its own damaged piece.
  std::string all;
  for (const char* name : {"header.adi", "noheader.adi", "utf8_bytes.adi", "utf8_chars.adi", "broken.adi"}) {
    std::string path = std::string(QLOG_SOURCE_DIR) + "/tests/fixtures/adif/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
  }
  // Weighted towards the characters that carry meaning in ADIF: brackets, colon, digits, line
  // ends, the letters of EOR and EOH, and pieces of UTF-8 sequences. The -1 where it is used keeps
  // the closing NUL out of the choice.
  const char alphabet[] = "<>:0123456789\r\nEeOoRrHh \xc3\xa9\x80";
  // A fixed seed makes every run produce the same damage, so a failing round can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator that wraps at 32 bits. The low bits of such a generator repeat
  // after short periods, so the shift throws away the lowest eight.
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 3000; ++round) {
    // The start lies below the size, so the piece has at least one byte and will often begin in
    // the middle of a tag or a value.
    std::string text = all.substr(rnd() % all.size());
    // Up to eight bytes are overwritten in place. The length of the text stays the same, so the
    // declared lengths go wrong through changed digits and brackets.
    for (int k = 0; k < 8; ++k)
      if (!text.empty()) text[rnd() % text.size()] = alphabet[rnd() % (sizeof alphabet - 1)];
    // Every third round also cuts the tail off, to a length from 0 to one less than before, which
    // leaves values and tags unfinished.
    if (round % 3 == 0 && !text.empty()) text.resize(rnd() % text.size());
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    if (!f) continue;  // fmemopen of an empty text
    adif::Reader reader(f, "fuzz.adi");
    adif::Record rec;
    adif::ImportResult result;
    ContactRecord c;
    std::string error;
    int steps = 0;
    // Broken steps go through the mapping too, so to_contact has to cope with whatever a refused
    // record leaves in rec. The contact and the result are reused across the steps of a round.
    while (reader.next(rec, error) != adif::ReadStatus::End && steps < 10000) {
      adif::to_contact(rec, c, result);
      ++steps;
    }
    // Tells a loop that ended at End from one stopped by the step limit.
    EXPECT_LT(steps, 10000);
    EXPECT_EQ(reader.bytes_read(), text.size());
    std::fclose(f);
  }
}

// ---- The mapping, ADIF to the log ----

struct Want {
  // The defaults describe the contact made from the base record in the Import test, so a table row
  // names just what differs. Keep the members in this order: the rows use designated initialisers,
  // which C++ accepts only in the order of declaration. The date is YYMMDD, without its century.
  const char* xdate = "240115";
  const char* call = "W1AW";
  double beg = 1430, end = 0;  // no TIME_OFF: 0000, not recorded
  float freq = 0;
  const char* emission = "";
  double his = 0, my = 0, power = 0;
  const char* c1 = "";
  const char* c2 = "";
  char sq = 'N', gq = 'N';
  // The number of warnings expected, not their text.
  int warnings = 0;
  // Zero means that no contact number is expected, and has_number must then be false.
  int32_t number = 0;
};

struct ImportCase {
  const char* fields;      // added to the base record
  const char* reason;      // nullptr: the record is taken
  Want want;
};

// Reads one record and maps it. If the text gives no record, the result is left as the caller
// passed it and the contact holds just the fill pattern.
ContactRecord import_one(const std::string& adi, adif::ImportResult& result) {
  auto recs = read_text(adi);
  EXPECT_EQ(recs.size(), 1u) << adi;
  ContactRecord c;
  // Filled with a pattern that is not zero, so that a field to_contact forgets to set shows up as
  // a wrong value. With a cleared record, a missing zero or empty text would pass unseen.
  std::memset(&c, 0x55, sizeof c);
  if (!recs.empty()) result = adif::to_contact(recs[0].rec, c);
  return c;
}

TEST(AdifMapping, Import) {
  // Some rows traced: TIME_OFF 151259 loses its seconds and gives 1512, while 2460 is no time and
  // leaves 0 with a warning. "1.5 kW" becomes 1500. QRA64 is cut to the four characters of an
  // emission without a warning, but XYZWV, cut the same way, gets one. An é becomes the single
  // byte 0x82 from either UTF-8 or Latin-1, whereas Ł falls back to a plain L and is warned about.
  const ImportCase cases[] = {
      {"", nullptr, {}},
      {"<TIME_OFF:6>151259", nullptr, {.end = 1512}},
      {"<TIME_OFF:4>0000", nullptr, {}},
      {"<TIME_OFF:4>2460", nullptr, {.warnings = 1}},
      {"<FREQ:6>14.074<BAND:3>20M", nullptr, {.freq = 14.074f}},
      {"<FREQ:3>abc", nullptr, {.warnings = 1}},
      {"<RST_SENT:3>599<RST_RCVD:3>579", nullptr, {.his = 599, .my = 579}},
      {"<RST_SENT:3>-10<RST_RCVD:3>+05", nullptr, {.c2 = "RST -10/+05", .warnings = 2}},
      {"<RST_SENT:3>5NN<NOTES:4>note", nullptr, {.c2 = "note", .warnings = 1}},
      {"<MODE:2>cw", nullptr, {.emission = "CW"}},
      {"<MODE:3>SSB<SUBMODE:3>LSB", nullptr, {.emission = "LSB"}},
      {"<MODE:4>MFSK<SUBMODE:3>FT4", nullptr, {.emission = "FT4"}},
      {"<MODE:6>OLIVIA<SUBMODE:12>OLIVIA 8/250", nullptr, {.emission = "OLIV"}},
      {"<MODE:12>DIGITALVOICE", nullptr, {.emission = "DV"}},
      {"<MODE:5>QRA64", nullptr, {.emission = "QRA6"}},
      {"<MODE:5>PSK31", nullptr, {.emission = "PSK3"}},  // the old form
      {"<MODE:3>PSK<SUBMODE:7>PSK1000", nullptr, {.emission = "PSK"}},
      {"<MODE:5>XYZWV", nullptr, {.emission = "XYZW", .warnings = 1}},
      {"<TX_PWR:4>100W", nullptr, {.power = 100}},
      {"<TX_PWR:6>1.5 kW", nullptr, {.power = 1500}},
      {"<TX_PWR:3>20%", nullptr, {.warnings = 1}},
      {"<TX_PWR:7>IC-7300", nullptr, {.warnings = 1}},
      {"<QSL_SENT:1>y<QSL_RCVD:1>V", nullptr, {.sq = 'Y', .gq = 'Y'}},
      {"<QSL_SENT:1>R<QSL_RCVD:1>I", nullptr, {}},
      {"<COMMENT:5>Caf\xc3\xa9", nullptr, {.c1 = "Caf\x82"}},
      {"<COMMENT:7>\xc5\x81\xc3\xb3" "d\xc5\xba", nullptr, {.c1 = "L\xa2" "dz", .warnings = 1}},
      {"<NOTES:8>\xe2\x98\x83 a\r\nb", nullptr, {.c2 = "? a b", .warnings = 1}},
      {"<COMMENT:4>Caf\xe9", nullptr, {.c1 = "Caf\x82"}},  // Latin-1
      {"<COMMENT:70>1234567890123456789012345678901234567890123456789012345678901234567890",
       nullptr, {.c1 = "123456789012345678901234567890123456789012345678901234567890", .warnings = 1}},
      {"<APP_QLOG_CONTACTNO:2>42", nullptr, {.number = 42}},
      {"<APP_QLOG_CONTACTNO:2>-4", nullptr, {.warnings = 1}},
  };
  for (const ImportCase& k : cases) {
    SCOPED_TRACE(k.fields);
    adif::ImportResult r;
    // The extra fields follow the complete base record, so a row can add fields but does not
    // replace the call, date or start time.
    ContactRecord c =
        import_one(std::string("<CALL:4>W1AW<QSO_DATE:8>20240115<TIME_ON:4>1430") + k.fields + "<EOR>", r);
    ASSERT_EQ(r.ok, k.reason == nullptr) << r.reason;
    const Want& w = k.want;
    EXPECT_EQ(text(c.xdate, 6), w.xdate);
    EXPECT_EQ(text(c.callsign, 9), w.call);
    // Holds because to_contact clears this member itself; the fill pattern would otherwise still
    // be there.
    EXPECT_EQ(c.pad, 0);
    EXPECT_EQ(double(c.begtime), w.beg);
    EXPECT_EQ(double(c.endtime), w.end);
    EXPECT_EQ(float(c.frequency), w.freq);
    EXPECT_EQ(text(c.emission, 4), w.emission);
    EXPECT_EQ(double(c.hisrst), w.his);
    EXPECT_EQ(double(c.myrst), w.my);
    EXPECT_EQ(double(c.power), w.power);
    EXPECT_EQ(text(c.comment1, 60), w.c1);
    EXPECT_EQ(text(c.comment2, 60), w.c2);
    EXPECT_EQ(c.sentqsl, w.sq);
    EXPECT_EQ(c.gotqsl, w.gq);
    EXPECT_EQ(int32_t(c.contactno), w.number);
    // A number that is refused, such as -4, must leave the flag false as well as the value 0.
    EXPECT_EQ(r.has_number, w.number != 0);
    // The message checks for an empty list because this test can fail with no warnings at all. The
    // next line needs no such check: gtest evaluates a streamed message only on failure, and there
    // failure means the list has an entry.
    EXPECT_EQ(static_cast<int>(r.warnings.size()), w.warnings) << (r.warnings.empty() ? "" : r.warnings[0]);
    EXPECT_TRUE(r.not_kept.empty()) << r.not_kept[0];
  }
}

// An end time of 0000 is "not recorded" unless the contact began after
// 2300: a record without TIME_OFF goes in and out without one, and none
// seems to end the next day.
TEST(AdifMapping, AnEndTimeNotRecordedComesBackNotRecorded) {
  struct Case {
    const char* times;
    double end;
    const char* written;  // the times as exported
  };
  // A start of 2330 without TIME_OFF gets 2330 as its end, because a stored 0 after 2300 would be
  // read as midnight. With an explicit TIME_OFF of 0000 the 0 stays, and the export places it on
  // the next day, 20240116. For a start of 1430 the same 0 means no end, and TIME_OFF is left out.
  const Case cases[] = {
      {"<TIME_ON:4>1430", 0, "<TIME_ON:4>1430 <FREQ"},
      {"<TIME_ON:4>0000", 0, "<TIME_ON:4>0000 <FREQ"},
      {"<TIME_ON:4>1430<TIME_OFF:4>0000", 0, "<TIME_ON:4>1430 <FREQ"},
      {"<TIME_ON:4>2330", 2330, "<TIME_ON:4>2330 <TIME_OFF:4>2330 <FREQ"},
      {"<TIME_ON:4>2330<TIME_OFF:4>0000", 0,
       "<TIME_ON:4>2330 <QSO_DATE_OFF:8>20240116 <TIME_OFF:4>0000 <FREQ"},
      {"<TIME_ON:4>1430<TIME_OFF:4>1445", 1445, "<TIME_ON:4>1430 <TIME_OFF:4>1445 <FREQ"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.times);
    adif::ImportResult r;
    // FREQ is added as a marker. It is written straight after the times, so each expected text
    // ending in "<FREQ" proves that no further time or date field stands in between.
    ContactRecord c = import_one(std::string("<CALL:4>W1AW<QSO_DATE:8>20240115") + k.times +
                                     "<FREQ:3>7.1<EOR>",
                                 r);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(double(c.endtime), k.end);
    std::string out;
    std::vector<std::string> warnings;
    adif::write_contact(c, out, warnings);
    EXPECT_NE(out.find(k.written), std::string::npos) << out;
    EXPECT_TRUE(warnings.empty());
  }
}

// FREQ and BAND: a band without a frequency is kept beside the record; Hz
// and kHz are told by the band they land in; a comma decimal; a band
// without its unit; a frequency that disagrees with its band stays.
TEST(AdifMapping, BandsAndFrequencies) {
  struct Case {
    const char* fields;
    float freq;
    const char* warning;   // part of the one warning, nullptr for none
    bool band_beside;      // BAND counted as not in the record (kept beside it)
    const char* exported;  // what the export of the contact with its kept fields holds
  };
  // The digits 7038276 are read in two ways. With BAND 40m they are taken as Hz, since 7.038276
  // MHz lies in that band. Alone they stay as MHz, because that number already falls in the submm
  // band. 14074000 fits no band as MHz, so it is divided down to 14.074 even without a BAND.
  const Case cases[] = {
      {"<BAND:3>20m", 0, nullptr, true, "<BAND:3>20m"},
      {"<FREQ:7>7038276<BAND:3>40m", 7.038276f, "is in Hz", false, "<FREQ:8>7.038276 <BAND:3>40m"},
      {"<FREQ:8>14074000", 14.074f, "is in Hz", false, "<FREQ:6>14.074 <BAND:3>20m"},
      {"<FREQ:7>7038276", 7038276.0f, nullptr, false, "<FREQ:7>7038276 <BAND:5>submm"},  // MHz in a band
      {"<FREQ:5>14074<BAND:3>20M", 14.074f, "is in kHz", false, "<FREQ:6>14.074 <BAND:3>20M"},
      {"<FREQ:8>7,100000", 7.1f, nullptr, false, "<FREQ:8>7,100000 <BAND:3>40m"},
      {"<FREQ:5>7.074<BAND:2>40", 7.074f, nullptr, false, "<FREQ:5>7.074 <BAND:2>40"},
      {"<FREQ:5>7.074<BAND:3>20m", 7.074f, "lies in 40m, not in BAND 20m", true, "<FREQ:5>7.074 <BAND:3>20m"},
      {"<FREQ:6>1296.2", 1296.2f, nullptr, false, "<FREQ:6>1296.2 <BAND:4>23cm"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fields);
    const std::string text = std::string("<CALL:4>W1AW<QSO_DATE:8>20240115<TIME_ON:4>1430") + k.fields + "<EOR>";
    auto recs = read_text(text);
    ASSERT_EQ(recs.size(), 1u);
    ContactRecord c;
    adif::ImportResult r = adif::to_contact(recs[0].rec, c);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(float(c.frequency), k.freq);
    // Asserted and not just expected, because the next check indexes the first warning.
    ASSERT_EQ(r.warnings.size(), k.warning ? 1u : 0u) << (r.warnings.empty() ? "" : r.warnings[0]);
    if (k.warning) {
      EXPECT_NE(r.warnings[0].find(k.warning), std::string::npos) << r.warnings[0];
    }
    // The one entry is BAND itself, either because there is no frequency to derive it from or
    // because it contradicts the frequency.
    EXPECT_EQ(r.not_kept.size(), k.band_beside ? 1u : 0u);
    std::string kept, out;
    // Collects the text that the contact cannot hold, working from the record, the contact and the
    // result of the mapping. Passing it to write_contact restores the source's own spelling: "20M"
    // comes back in upper case and "7,100000" with its comma.
    adif::kept_of(recs[0].rec, c, r, kept);
    std::vector<std::string> warnings;
    adif::write_contact(c, kept, out, warnings);
    EXPECT_NE(out.find(k.exported), std::string::npos) << out;
  }
}

TEST(AdifMapping, ImportRefusals) {
  // The reason is compared as a whole, with the offending value in it. "W1-AW " is quoted without
  // its trailing space, so the value is trimmed before it is judged. 20230229 has the right form
  // but is refused because 2023 is no leap year.
  const std::pair<const char*, const char*> cases[] = {
      {"<QSO_DATE:8>20240115<TIME_ON:4>1430", "no CALL"},
      {"<CALL:16>SV1/SV5FRI/QRP/P<QSO_DATE:8>20240115<TIME_ON:4>1430",
       "CALL \"SV1/SV5FRI/QRP/P\" is longer than 15 characters"},
      {"<CALL:11>DU7/PA0-HIP<QSO_DATE:8>20240115<TIME_ON:4>1430",
       "CALL \"DU7/PA0-HIP\" holds more than letters, digits and \"/\""},
      {"<CALL:6>W1-AW <QSO_DATE:8>20240115<TIME_ON:4>1430",
       "CALL \"W1-AW\" holds more than letters, digits and \"/\""},
      {"<CALL:4>W1AW<QSO_DATE:8>19691231<TIME_ON:4>1430", "QSO_DATE \"19691231\" lies outside 1970-2069"},
      {"<CALL:4>W1AW<QSO_DATE:8>20700101<TIME_ON:4>1430", "QSO_DATE \"20700101\" lies outside 1970-2069"},
      {"<CALL:4>W1AW<QSO_DATE:8>20230229<TIME_ON:4>1430", "QSO_DATE \"20230229\" is no date (YYYYMMDD)"},
      {"<CALL:4>W1AW<QSO_DATE:6>240115<TIME_ON:4>1430", "QSO_DATE \"240115\" is no date (YYYYMMDD)"},
      {"<CALL:4>W1AW<QSO_DATE:8>20240115<TIME_ON:4>2400", "TIME_ON \"2400\" is no time (HHMM or HHMMSS)"},
      {"<CALL:4>W1AW<QSO_DATE:8>20240115<TIME_ON:3>930", "TIME_ON \"930\" is no time (HHMM or HHMMSS)"},
  };
  for (const auto& [adi, reason] : cases) {
    adif::ImportResult r;
    // The contact is ignored, as a refused record has nothing in it to check.
    import_one(std::string(adi) + "<EOR>", r);
    EXPECT_FALSE(r.ok) << adi;
    EXPECT_EQ(r.reason, reason);
  }
  // The window's edges are taken.
  for (const char* d : {"19700101", "20691231", "20000229"}) {
    adif::ImportResult r;
    // The time 000059 also shows that seconds are dropped and not rounded: it gives 0, not 1.
    ContactRecord c = import_one(std::string("<CALL:4>W1AW<QSO_DATE:8>") + d + "<TIME_ON:6>000059<EOR>", r);
    EXPECT_TRUE(r.ok) << d << " " << r.reason;
    // Skipping two characters removes the century, so "19700101" must be stored as "700101".
    EXPECT_EQ(text(c.xdate, 6), d + 2);
    EXPECT_EQ(double(c.begtime), 0);
  }
  // CALL in any case and with "/" is kept in upper case.
  adif::ImportResult r;
  ContactRecord c = import_one("<CALL:6>w1aw/p<QSO_DATE:8>20240115<TIME_ON:4>1430<EOR>", r);
  EXPECT_EQ(text(c.callsign, 9), "W1AW/P");
}

TEST(AdifMapping, FieldsNotKeptAreNamed) {
  adif::ImportResult r;
  // The first QSO_DATE_OFF is not listed, because it agrees with an end of 0010 after a start of
  // 2350 and the export can derive it again. The list follows the order of the record except for
  // BAND, which comes last although it stands before GRIDSQUARE.
  import_one(
      "<CALL:4>W1AW<QSO_DATE:8>20240115<TIME_ON:4>2350<TIME_OFF:4>0010<QSO_DATE_OFF:8>20240116"
      "<FREQ:5>7.074<BAND:3>20m<GRIDSQUARE:4>FN31<APP_X_Y:1>1<QSO_DATE_OFF:8>20240116<EOR>",
      r);
  ASSERT_TRUE(r.ok);
  // BAND disagrees with FREQ; the second QSO_DATE_OFF is one too many.
  EXPECT_EQ(r.not_kept, (std::vector<std::string>{"GRIDSQUARE", "APP_X_Y", "QSO_DATE_OFF", "BAND"}));
}

// ---- The mapping, the log to ADIF ----

ContactRecord contact(const Want& w, int32_t number) {
  // Want's own number and warnings are not passed on; the contact number comes from the second
  // parameter.
  return qlogtest::contact({.no = number, .date = w.xdate, .call = w.call, .begin = w.beg,
                            .end = w.end, .his = w.his, .my = w.my, .freq = w.freq,
                            .emission = w.emission, .power = w.power, .comment1 = w.c1,
                            .comment2 = w.c2, .sent = w.sq, .got = w.gq});
}

TEST(AdifMapping, Export) {
  struct Case {
    Want have;
    const char* adi;
    int warnings;
  };
  // An end earlier than the start means the next day: 2350 to 0010 on 991231 gives a QSO_DATE_OFF
  // of 20000101, and 240229 leads to 20240301. In the row with 4 warnings the start, the end and
  // the report 700 are left out, while the unknown emission XY is still written as MODE. In the
  // last row an empty date, an empty call and a start of 1430.5 make the 3 warnings.
  const Case cases[] = {
      {{.beg = 1430, .end = 1445, .freq = 14.074f, .emission = "FT4", .his = 599, .my = 579,
        .power = 100, .c1 = "Caf\x82", .c2 = "RST -10", .sq = 'Y'},
       "<CALL:4>W1AW <QSO_DATE:8>20240115 <TIME_ON:4>1430 <TIME_OFF:4>1445 <FREQ:6>14.074 "
       "<BAND:3>20m <MODE:4>MFSK <SUBMODE:3>FT4 <RST_SENT:3>599 <RST_RCVD:3>579 <TX_PWR:3>100 "
       "<QSL_SENT:1>Y <QSL_RCVD:1>N <COMMENT:5>Caf\xc3\xa9 <NOTES:7>RST -10 "
       "<APP_QLOG_CONTACTNO:1:N>7 <EOR>\n",
       0},
      // Past midnight, at the end of a year; reports and power 0 left out.
      {{.xdate = "991231", .call = "dl1abc", .beg = 2350, .end = 10, .freq = 3.5f,
        .emission = "oliv", .power = 0.5, .gq = 'Y'},
       "<CALL:6>DL1ABC <QSO_DATE:8>19991231 <TIME_ON:4>2350 <QSO_DATE_OFF:8>20000101 "
       "<TIME_OFF:4>0010 <FREQ:3>3.5 <BAND:3>80m <MODE:6>OLIVIA <TX_PWR:3>0.5 <QSL_SENT:1>N "
       "<QSL_RCVD:1>Y <APP_QLOG_CONTACTNO:1:N>7 <EOR>\n",
       0},
      {{.xdate = "240229", .beg = 2359, .end = 0, .freq = 13.0f, .emission = "DV"},
       "<CALL:4>W1AW <QSO_DATE:8>20240229 <TIME_ON:4>2359 <QSO_DATE_OFF:8>20240301 "
       "<TIME_OFF:4>0000 <FREQ:2>13 <MODE:12>DIGITALVOICE <QSL_SENT:1>N <QSL_RCVD:1>N "
       "<APP_QLOG_CONTACTNO:1:N>7 <EOR>\n",
       0},
      // An end time of 0000 is not recorded, but after 2300 it is midnight (above).
      {{.beg = 1430, .end = 0},
       "<CALL:4>W1AW <QSO_DATE:8>20240115 <TIME_ON:4>1430 <QSL_SENT:1>N <QSL_RCVD:1>N "
       "<APP_QLOG_CONTACTNO:1:N>7 <EOR>\n",
       0},
      // Times that are no time of day, an emission that is no ADIF mode.
      {{.beg = 2430, .end = 1261, .emission = "XY", .his = 700},
       "<CALL:4>W1AW <QSO_DATE:8>20240115 <MODE:2>XY <QSL_SENT:1>N <QSL_RCVD:1>N "
       "<APP_QLOG_CONTACTNO:1:N>7 <EOR>\n",
       4},
      {{.xdate = "", .call = "", .beg = 1430.5, .end = 1430, .freq = 144.3f},
       "<TIME_OFF:4>1430 <FREQ:5>144.3 <BAND:2>2m <QSL_SENT:1>N <QSL_RCVD:1>N "
       "<APP_QLOG_CONTACTNO:1:N>7 <EOR>\n",
       3},
  };
  for (const Case& k : cases) {
    std::string out;
    std::vector<std::string> warnings;
    adif::write_contact(contact(k.have, 7), out, warnings);
    // The whole line is compared, so the order of the fields and the spaces between them are part
    // of what is tested.
    EXPECT_EQ(out, k.adi);
    EXPECT_EQ(static_cast<int>(warnings.size()), k.warnings);
  }
}

TEST(AdifMapping, FrequencyIsWrittenInItsShortestForm) {
  for (float f : {14.074f, 7.0f, 0.1365f, 1296.2f, 10368.1f, 28.123456f, 50.313f, 5.3515f}) {
    std::string out;
    std::vector<std::string> w;
    adif::write_contact(contact({.freq = f}, 1), out, w);
    size_t at = out.find("<FREQ:");
    ASSERT_NE(at, std::string::npos);
    size_t gt = out.find('>', at);
    // The value runs from the ">" of the tag to the next space, which separates it from the field
    // that follows.
    std::string v = out.substr(gt + 1, out.find(' ', gt) - gt - 1);
    // The text has to parse back to the very same float, so a form that is short but rounded too
    // far fails here.
    EXPECT_EQ(std::stof(v), f) << v;
    EXPECT_LE(v.size(), 11u) << v;
    // An ADIF number has no exponent form, so plain decimals are required even for the small and
    // the large values.
    EXPECT_EQ(v.find('e'), std::string::npos) << v;
  }
}

TEST(AdifMapping, ModeTableBothWays) {
  // Both sets check for uniqueness: insert() reports false in second when the entry is already
  // there. A repeated emission would make the export ambiguous, and a repeated mode and submode
  // pair the import.
  std::set<std::string> emissions, pairs;
  for (const bandplan::ModeEntry& m : bandplan::mode_table()) {
    SCOPED_TRACE(m.emission);
    // Four characters is the width of the emission field, so a longer entry could not come back
    // from the log unchanged.
    EXPECT_LE(std::strlen(m.emission), 4u);
    EXPECT_TRUE(emissions.insert(m.emission).second) << "emission twice";
    std::string pair = std::string(m.mode) + "/" + (m.submode ? m.submode : "");
    EXPECT_TRUE(pairs.insert(pair).second) << "mode twice";

    std::string out;
    std::vector<std::string> w;
    adif::write_contact(contact({.emission = m.emission}, 1), out, w);
    EXPECT_TRUE(w.empty());
    std::string mode = std::string("<MODE:") + std::to_string(std::strlen(m.mode)) + ">" + m.mode + " ";
    EXPECT_NE(out.find(mode), std::string::npos) << out;
    // SUBMODE must be written exactly when the table has one for the entry.
    EXPECT_EQ(out.find("<SUBMODE:") != std::string::npos, m.submode != nullptr) << out;

    adif::ImportResult r;
    // Feeds the exported line back in, so the table is checked in both directions with the same
    // entry.
    ContactRecord c = import_one(out, r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(text(c.emission, 4), m.emission);
    EXPECT_TRUE(r.warnings.empty());
  }
}

// A mode with characters outside ADIF's (an escape sequence a hostile file
// or datagram carries) is never the emission: the contact still comes in,
// and the warning holds the value whole.
TEST(AdifMapping, ModeOutsideAdifCharactersIsNotTheEmission) {
  struct Case {
    std::string fields;
    const char* emission;
    // Parts that must all be found in the one warning.
    std::vector<std::string> said;
  };
  // MODE and SUBMODE are judged apart. A bad SUBMODE leaves FT8 from the MODE, and a good SUBMODE
  // of LSB is used although its MODE is bad. With both bad the emission is empty and the two
  // complaints share one warning, joined by "; ".
  const Case cases[] = {
      {"<MODE:4>\x1b[2J", "", {"MODE \"\x1b[2J\" has characters outside ADIF's"}},
      {"<MODE:3>FT8<SUBMODE:10>\x1b]0;hi\x07 ok", "FT8",
       {"SUBMODE \"\x1b]0;hi\x07 ok\" has characters outside ADIF's"}},
      {"<MODE:4>CW\xc3\xa9<SUBMODE:3>\x7f\x7f\x7f", "",
       {"MODE \"CW\xc3\xa9\"", "; SUBMODE \"\x7f\x7f\x7f\""}},
      {"<MODE:9>\x1b[31mRTTY<SUBMODE:3>LSB", "LSB", {"MODE \"\x1b[31mRTTY\""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fields);
    adif::ImportResult r;
    ContactRecord c =
        import_one("<CALL:4>W1AW<QSO_DATE:8>20240115<TIME_ON:4>1430" + k.fields + "<EOR>", r);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(text(c.emission, 4), k.emission);
    ASSERT_EQ(r.warnings.size(), 1u);
    for (const std::string& part : k.said)
      EXPECT_NE(r.warnings[0].find(part), std::string::npos) << r.warnings[0];
  }
}

TEST(AdifMapping, Bands) {
  // The band edges belong to the band: 14.35 is still 20m and 14.351 is in none, while 54.0 and
  // 144.0 lie on an upper and a lower edge. A frequency of 0, which means none recorded, has no
  // band.
  const std::pair<float, const char*> cases[] = {
      {0.1357f, "2190m"}, {1.8f, "160m"},   {3.573f, "80m"},  {14.35f, "20m"},
      {14.351f, nullptr}, {54.0f, "6m"},    {60.0f, "5m"},    {144.0f, "2m"},
      {432.1f, "70cm"},   {10368.0f, "3cm"}, {13.0f, nullptr}, {0.0f, nullptr},
  };
  for (const auto& [mhz, band] : cases) {
    const char* got = bandplan::band_of(mhz);
    EXPECT_STREQ(got ? got : "(none)", band ? band : "(none)") << mhz;
  }
}

TEST(AdifMapping, RoundTripKeepsEveryByte) {
  // Chosen for the limits of the format: 700101 and 691231 are the first and last days of the
  // 1970-2069 window, one comment fills all 60 characters, and the first holds two letters beyond
  // ASCII. One contact ends on the next day and another has no end time.
  const Want have[] = {
      {.beg = 1430, .end = 1445, .freq = 14.074f, .emission = "FT4", .his = 599, .my = 579,
       .power = 100, .c1 = "Caf\x82 \x81", .c2 = "second line", .sq = 'Y'},
      {.xdate = "991231", .call = "VE3/W1AW", .beg = 2350, .end = 10, .freq = 3.5f,
       .emission = "OLIV", .power = 0.5, .gq = 'Y'},
      {.xdate = "700101", .call = "9A1A", .beg = 0, .end = 0, .emission = "USB",
       .c1 = "012345678901234567890123456789012345678901234567890123456789"},
      {.xdate = "691231", .call = "K1ABC/MM", .beg = 1200, .end = 1300, .freq = 10368.1f,
       .emission = "PSK3", .his = 5, .my = 59},
  };
  std::string file;
  // Puts a real header before the records, so the reader has to get past the output of
  // write_header as well.
  adif::write_header(file, "20260101 120000");
  std::vector<ContactRecord> want;
  // The numbers run 3, 8, 13 and 18, so they cannot be mistaken for positions in the file.
  int32_t n = 3;
  for (const Want& w : have) {
    want.push_back(contact(w, n));
    std::vector<std::string> warnings;
    adif::write_contact(want.back(), file, warnings);
    EXPECT_TRUE(warnings.empty());
    n += 5;
  }
  auto recs = read_text(file);
  ASSERT_EQ(recs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Left without initial values, so the byte comparison below depends on to_contact setting the
    // whole record.
    ContactRecord c;
    adif::ImportResult r = adif::to_contact(recs[i].rec, c);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.not_kept.empty());
    EXPECT_TRUE(r.has_number);
    // Compares raw memory and not field by field, which also covers padding and the unused bytes
    // behind short texts. Both the test helper and to_contact must fill those in the same way.
    EXPECT_EQ(std::memcmp(&c, &want[i], sizeof c), 0) << i;
  }
}

}  // namespace
