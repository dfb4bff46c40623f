// SPDX-License-Identifier: MIT
#include "qso/adif_mapping.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "framework/field/date.h"
#include "platform/charset.h"
#include "qso/adif_values.h"
#include "qso/bandplan.h"

namespace adif {

using qso::FieldId;

// The rows by name, in table order.
enum Row {
  // The values index both kMap and Import::found, so a new field needs its name here and its row
  // in kMap at the same place. kRows stays last, because it is the count.
  R_CALL, R_QSO_DATE, R_TIME_ON, R_QSO_DATE_OFF, R_TIME_OFF, R_FREQ, R_BAND, R_MODE,
  R_SUBMODE, R_RST_SENT, R_RST_RCVD, R_TX_PWR, R_QSL_SENT, R_QSL_RCVD, R_COMMENT,
  R_COMMENT_INTL, R_NOTES, R_NOTES_INTL, R_CONTACTNO, kRows
};

// Carries one record through the readers. It holds references and pointers into the Record, the
// ContactRecord and the ImportResult given to to_contact, so it must not outlive them.
struct Import {
  qso::ContactRecord& rec;
  ImportResult& out;
  const Field* found[kRows] = {};  // the first field of each row's name
  // What one row's reader leaves for a later one.
  Trimmed date{"", 0};
  // The full year, because rec.xdate holds just its last two digits and read_date_off needs all
  // four to step to the next day.
  int year = 0;
  // Clock times as HHMM numbers, 23:30 being 2330. read_time_on sets begin, which read_time_off
  // needs; read_date_off compares the two.
  double begin = 0, end = 0;
  bool sent_text = false, rcvd_text = false;  // reports that are no number

  // nullptr when the record has no such field. A field that is there but blank is still returned;
  // present() tells these apart.
  const Field* at(Row r) const { return found[r]; }
  // Returns false so that a reader can refuse in one statement. to_contact stops at that false,
  // before out.ok is set.
  bool refuse(std::string why) {
    out.reason = std::move(why);
    return false;
  }
  void warn(const char* name, const std::string& value, const char* what) {
    out.warnings.push_back(std::string(name) + " " + quoted(value) + " " + what);
  }
};

namespace {

constexpr size_t kTextField = 60;  // comment1, comment2
// Has the type of a field's value, so the conditionals in read_mode yield a reference to one or
// the other without copying a string.
const std::string kEmpty;

bool present(const Field* f) { return f && trimmed(f->value).n > 0; }

// ---- Reading ----

bool read_call(Import& im) {
  const Field* call = im.at(R_CALL);
  Trimmed c = call ? trimmed(call->value) : Trimmed{"", 0};
  if (c.n == 0) return im.refuse("no CALL");
  // Must come before the loop, which writes callsign by index. A call that fills the field leaves
  // no terminating zero, hence the strnlen in write_call; a shorter one is followed by the zeros
  // from to_contact.
  if (c.n > sizeof im.rec.callsign)
    return im.refuse("CALL " + quoted(call->value) + " is longer than " + std::to_string(qso::kCallWidth) + " characters");
  for (size_t i = 0; i < c.n; ++i) {
    // Folded before the test, so "dl1abc/p" is taken and stored as "DL1ABC/P". A blank inside the
    // call is refused like any other character.
    char ch = upper(c.p[i]);
    if (!is_digit(ch) && !(ch >= 'A' && ch <= 'Z') && ch != '/')
      return im.refuse("CALL " + quoted(call->value) +
                       " holds more than letters, digits and \"/\"");
    im.rec.callsign[i] = ch;
  }
  return true;
}

bool read_date(Import& im) {
  const Field* date = im.at(R_QSO_DATE);
  Trimmed d = date ? trimmed(date->value) : Trimmed{"", 0};
  if (d.n == 0) return im.refuse("no QSO_DATE");
  // The length is tested first, so the loop and the copy below never go past the end of a shorter
  // value.
  bool digits = d.n == 8;
  for (size_t i = 0; digits && i < 8; ++i) digits = is_digit(d.p[i]);
  // Six digits and a terminating zero: 20240229 becomes "240229".
  char yymmdd[7] = {};
  if (digits) std::memcpy(yymmdd, d.p + 2, 6);
  if (!digits || !field::valid_date(yymmdd))
    return im.refuse("QSO_DATE " + quoted(date->value) + " is no date (YYYYMMDD)");
  int year = (d.p[0] - '0') * 1000 + (d.p[1] - '0') * 100 + (d.p[2] - '0') * 10 + d.p[3] - '0';
  // The record keeps two digits of the year, so the year must come back from them unchanged. 1885
  // would be stored as 85 and come back as 1985, so it is refused.
  if (field::full_year(year % 100) != year)
    return im.refuse("QSO_DATE " + quoted(date->value) + " lies outside 1970-2069");
  std::memcpy(im.rec.xdate, yymmdd, 6);
  // Still points into the QSO_DATE field; read_date_off compares against this text.
  im.date = d;
  im.year = year;
  return true;
}

bool read_time_on(Import& im) {
  const Field* ton = im.at(R_TIME_ON);
  if (!present(ton)) return im.refuse("no TIME_ON");
  // A begin time that can't be read refuses the contact, whereas a bad TIME_OFF merely costs the
  // end time and gives a warning.
  if (!read_time(ton->value, im.begin))
    return im.refuse("TIME_ON " + quoted(ton->value) + " is no time (HHMM or HHMMSS)");
  im.rec.begtime = im.begin;
  return true;
}

// 0000 is an end time not recorded, unless the contact began after 2300
// (then it is midnight).
bool ends_before_midnight(double begin) { return begin < 2300 || begin >= 2400; }

// Without an end time it is 0000, "not recorded" (which the export leaves
// out again); after 2300 that would read as ending at midnight, so there the
// contact ends when it begins.
bool read_time_off(Import& im) {
  const Field* toff = im.at(R_TIME_OFF);
  // A contact begun at 1200 gets 0, one begun at 2330 gets 2330.
  const double none = ends_before_midnight(im.begin) ? 0 : im.begin;
  im.end = none;
  if (present(toff) && !read_time(toff->value, im.end)) {
    // Set again because the failed read was given im.end to write to.
    im.end = none;
    im.warn("TIME_OFF", toff->value, "is no time: the end time is not recorded");
  }
  im.rec.endtime = im.end;
  return true;
}

// Kept when it says what the times say: the same day or the next.
bool read_date_off(Import& im) {
  const Field* off = im.at(R_QSO_DATE_OFF);
  if (!off) return true;
  Trimmed o = trimmed(off->value), d = im.date;
  // d.n is 8 here, as read_date refuses anything else. The lengths are compared first so that
  // memcmp stays inside both values.
  bool same_day = o.n == d.n && std::memcmp(o.p, d.p, d.n) == 0, next = false;
  // The next day is accepted just when the end time is earlier than the begin time: a contact on
  // 20231231 from 2350 to 0010 may have 20240101 here.
  if (!same_day && o.n == 8 && im.end < im.begin) {
    int mo = (d.p[4] - '0') * 10 + d.p[5] - '0', dy = (d.p[6] - '0') * 10 + d.p[7] - '0',
        yr = im.year;
    next_day(yr, mo, dy);
    char want[16];
    snprintf(want, sizeof want, "%04d%02d%02d", yr % 10000, mo, dy);
    next = std::memcmp(o.p, want, 8) == 0;
  }
  // A disagreement costs the contact nothing: the times stand and the field's name is reported.
  if (!same_day && !next) im.out.not_kept.push_back(off->name);
  return true;
}

// MHz, or kHz or Hz where MHz lies in no band or in another than the
// record's BAND, and the kHz or Hz reading lies in the BAND (in a band when
// the record has none); a comma decimal is read.
bool read_freq(Import& im) {
  const Field* freq = im.at(R_FREQ);
  if (!present(freq)) return true;
  Trimmed t = trimmed(freq->value);
  char text[64];
  // A value too long for text counts as length 0, which leads to the warning below instead of a
  // number read from a cut value.
  size_t n = t.n < sizeof text ? t.n : 0;
  std::memcpy(text, t.p, n);
  // "14,074" becomes "14.074". With a point also present the comma can't be the decimal sign, so
  // the text is left alone.
  if (n && std::memchr(text, ',', n) && !std::memchr(text, '.', n)) *static_cast<char*>(std::memchr(text, ',', n)) = '.';
  float v;
  // Written as !(v > 0) so that a NaN is turned away along with zero and negatives. The frequency
  // then stays at the 0 set by to_contact.
  if (!n || !read_number(text, n, v) || !(v > 0)) {
    im.warn("FREQ", freq->value, "is no frequency in MHz: kept as it came, the contact has no frequency");
    return true;
  }
  // Looked up from the raw field, because read_band runs in a later pass and itself needs the
  // frequency found here. A BAND that is missing or unknown gives nullptr and puts no limit on the
  // units tried.
  const char* named = im.at(R_BAND) ? bandplan::band_named(im.at(R_BAND)->value) : nullptr;
  const char* as_mhz = bandplan::band_of(v);
  if (!as_mhz || (named && std::strcmp(as_mhz, named) != 0)) {
    struct Unit {
      double per_mhz;
      const char* warning;
    };
    static constexpr Unit kUnits[] = {{1e3, "is in kHz: read as MHz / 1,000"},
                                      {1e6, "is in Hz: read as MHz / 1,000,000"}};
    // kHz is tried before Hz and the first fit wins. 14074 becomes 14.074 in the first round, and
    // is taken if that lies in BAND, or in some band when none is named.
    for (const Unit& u : kUnits) {
      float m = static_cast<float>(v / u.per_mhz);
      const char* b = bandplan::band_of(m);
      if (b && (!named || std::strcmp(b, named) == 0)) {
        im.warn("FREQ", freq->value, u.warning);
        // Tells the caller that the number in the record is no longer the one in the field.
        im.out.corrected.push_back(freq->name);
        v = m;
        break;
      }
    }
  }
  // Looked up again because v may have been rescaled. A frequency in no band at all is stored
  // without this warning.
  const char* b = bandplan::band_of(v);
  if (named && b && std::strcmp(b, named) != 0)
    im.warn("FREQ", freq->value, (std::string("lies in ") + b + ", not in BAND " + named + ": the frequency is kept").c_str());
  im.rec.frequency = v;
  return true;
}

// Agrees when the frequency's band is the one it names; else (a band with no
// frequency, or another) it is kept beside the record.
bool read_band(Import& im) {
  const Field* band = im.at(R_BAND);
  if (!band) return true;
  // Relies on read_freq having run: FREQ is in the Values pass and BAND in the Rest pass. A
  // frequency of 0 means there is nothing to check BAND against.
  const char* b = im.rec.frequency > 0 ? bandplan::band_of(im.rec.frequency) : nullptr;
  const char* named = bandplan::band_named(band->value);
  if (!b || !named || std::strcmp(b, named) != 0) im.out.not_kept.push_back(band->name);
  return true;
}

// MODE and SUBMODE together.
bool read_mode(Import& im) {
  const Field *mode = im.at(R_MODE), *sub = im.at(R_SUBMODE);
  // With neither field the emission stays all zeros, and write_mode then writes no MODE.
  if (!mode && !sub) return true;
  char e[5];
  std::string warning;
  emission_of(mode ? mode->value : kEmpty, sub ? sub->value : kEmpty, e, &warning);
  // The four characters fill the field and the terminating zero of e is not stored, so the
  // emission must be read with a limit of 4, as write_mode does.
  std::memcpy(im.rec.emission, e, 4);
  if (!warning.empty()) im.out.warnings.push_back(warning);
  return true;
}

// The _INTL form stands in when the plain field is missing.
void read_text(Import& im, Row plain, Row intl, const char* name, char* dst) {
  // A plain field that is there but blank still wins over the _INTL one, in line with
  // read_comment_intl and read_notes_intl, which then report the _INTL field as not kept.
  const Field* f = im.at(plain) ? im.at(plain) : im.at(intl);
  if (!f) return;
  platform::Cp437Text t = platform::utf8_to_cp437(f->value, dst, kTextField);
  if (t.cut) im.out.warnings.push_back(std::string(name) + " cut to 60 characters");
  if (t.replaced)
    im.out.warnings.push_back(
        std::string(name) +
        ": characters outside code page 437 transliterated or replaced by \"?\"");
}
bool read_comment(Import& im) {
  read_text(im, R_COMMENT, R_COMMENT_INTL, "COMMENT", im.rec.comment1);
  return true;
}
// Must stay in the Values pass: the report readers, in the Rest pass, look at comment2 to see
// whether it is free.
bool read_notes(Import& im) {
  read_text(im, R_NOTES, R_NOTES_INTL, "NOTES", im.rec.comment2);
  return true;
}
// An _INTL form beside its plain field is not kept.
bool read_comment_intl(Import& im) {
  if (im.at(R_COMMENT) && im.at(R_COMMENT_INTL))
    im.out.not_kept.push_back(im.at(R_COMMENT_INTL)->name);
  return true;
}
bool read_notes_intl(Import& im) {
  if (im.at(R_NOTES) && im.at(R_NOTES_INTL)) im.out.not_kept.push_back(im.at(R_NOTES_INTL)->name);
  return true;
}

// Reports: numbers from 0 to 599; any other text (FT8's -10) goes to
// comment 2 when that is free.
const char* report_fate(const Import& im) {
  // Both reports are judged before read_rst_rcvd writes to comment2, so when both are text their
  // warnings say the same.
  return im.rec.comment2[0] == 0 ? "is no report from 0 to 599: stored as 0, kept in comment 2"
                                 : "is no report from 0 to 599: stored as 0 (comment 2 is taken)";
}
// A missing or blank report gives 0 and no warning. text turns true just for a field that is
// present and unreadable, so f is not null where the warning uses it.
bool read_rst(Import& im, Row row, double& value, bool& text) {
  const Field* f = im.at(row);
  double v = 0;
  if (present(f) && !read_report(f->value, v)) text = true;
  value = v;
  if (text) im.warn(row == R_RST_SENT ? "RST_SENT" : "RST_RCVD", f->value, report_fate(im));
  return true;
}
bool read_rst_sent(Import& im) {
  double v;
  read_rst(im, R_RST_SENT, v, im.sent_text);
  im.rec.hisrst = v;
  return true;
}
bool read_rst_rcvd(Import& im) {
  double v;
  read_rst(im, R_RST_RCVD, v, im.rcvd_text);
  im.rec.myrst = v;
  // Done here because RST_RCVD is read after RST_SENT, so both flags are known. One unreadable
  // report is enough, and both are then kept as they came: -10 sent and 599 received give "RST
  // -10/599", and without a received report "RST -10/".
  if ((im.sent_text || im.rcvd_text) && im.rec.comment2[0] == 0) {
    std::string text = "RST ";
    const Field *sent = im.at(R_RST_SENT), *rcvd = im.at(R_RST_RCVD);
    if (sent) text.append(trimmed(sent->value).p, trimmed(sent->value).n);
    text += '/';
    if (rcvd) text.append(trimmed(rcvd->value).p, trimmed(rcvd->value).n);
    platform::utf8_to_cp437(text, im.rec.comment2, kTextField);
  }
  return true;
}

// Missing, blank and unreadable power all end as 0, which write_amount leaves out on export; only
// the unreadable one is warned about.
bool read_tx_pwr(Import& im) {
  const Field* pwr = im.at(R_TX_PWR);
  double watts = 0;
  if (present(pwr) && !read_power(pwr->value, watts)) {
    watts = 0;
    im.warn("TX_PWR", pwr->value, "is no number of watts: kept as it came, the contact has no power");
  }
  im.rec.power = watts;
  return true;
}

// Folds every input to Y or N: "y" and "V" give Y, while a missing field, a longer value or
// another letter gives N without a warning.
char qsl(const Field* f) {
  if (!f) return 'N';
  Trimmed t = trimmed(f->value);
  if (t.n != 1) return 'N';
  char c = upper(t.p[0]);
  return c == 'Y' || c == 'V' ? 'Y' : 'N';
}
bool read_qsl_sent(Import& im) {
  im.rec.sentqsl = qsl(im.at(R_QSL_SENT));
  return true;
}
bool read_qsl_rcvd(Import& im) {
  im.rec.gotqsl = qsl(im.at(R_QSL_RCVD));
  return true;
}

bool read_contactno(Import& im) {
  const Field* number = im.at(R_CONTACTNO);
  if (!present(number)) return true;
  Trimmed t = trimmed(number->value);
  int32_t n = 0;
  // Ten digits are enough for the largest int32_t, 2147483647. Leading zeros count towards the
  // ten.
  bool ok = t.n <= 10;
  // from_chars alone would take "12A" as 12 and accept a minus sign, so each character is checked
  // first.
  for (size_t i = 0; ok && i < t.n; ++i) ok = is_digit(t.p[i]);
  if (ok) {
    auto r = std::from_chars(t.p, t.p + t.n, n);
    // Ten digits can still overflow: 2147483648 gives an error code here. 0 is refused because
    // rec.contactno uses it for "no number".
    ok = r.ec == std::errc() && n > 0;
  }
  if (ok) {
    im.out.has_number = true;
    im.out.number = n;
    im.rec.contactno = n;
  } else {
    im.warn("APP_QLOG_CONTACTNO", number->value,
            "is no contact number: the contact gets a new one");
  }
  return true;
}

// ---- Writing ----

// CALL: upper case, as the log holds it otherwise.
void write_call(Export& ex) {
  const auto& rec = ex.rec;
  // A call sign that fills its field has no terminating zero, so the search stops at the field's
  // size.
  size_t cn = strnlen(rec.callsign, sizeof rec.callsign);
  while (cn > 0 && rec.callsign[cn - 1] == ' ') --cn;
  size_t c0 = 0;
  while (c0 < cn && rec.callsign[c0] == ' ') ++c0;
  if (c0 == cn) {
    ex.warnings.push_back("no call sign: CALL left out");
    return;
  }
  // ex.text is scratch space shared by the writers, so its content holds just until the next
  // writer that uses it.
  platform::cp437_to_utf8(rec.callsign + c0, cn - c0, ex.text);
  for (char& ch : ex.text) ch = upper(ch);
  ex.put("CALL", ex.text.data(), ex.text.size());
}

void write_date(Export& ex) {
  char buf[16];
  // Leaves the date in ex for write_date_off, which needs ex.dated to know whether year, month and
  // day can be used. QSO_DATE must therefore be written before QSO_DATE_OFF.
  ex.dated = split_xdate(ex.rec.xdate, ex.year, ex.month, ex.day);
  if (ex.dated) {
    // Packs the date into one number: 2024, 2 and 29 give 20240229.
    digits(buf, ex.year * 10000 + ex.month * 100 + ex.day, 8);
    ex.put("QSO_DATE", buf, 8);
  } else {
    platform::cp437_to_utf8(ex.rec.xdate, sizeof ex.rec.xdate, ex.text);
    ex.warnings.push_back("date \"" + ex.text + "\" is no date: QSO_DATE left out");
  }
}

void write_time(Export& ex, const char* name, const char* label, double t) {
  // Tested before the cast below, since converting a double outside int's range is undefined. The
  // time is already an HHMM number, so 930 goes out as 0930.
  if (!time_of_day(t)) {
    ex.warnings.push_back(std::string(label) + " " + number_text(t) +
                          " is no time of day: " + name + " left out");
    return;
  }
  char buf[8];
  digits(buf, static_cast<int>(t), 4);
  ex.put(name, buf, 4);
}
void write_time_on(Export& ex) { write_time(ex, "TIME_ON", "begin time", ex.rec.begtime); }
void write_time_off(Export& ex) {
  // The counterpart of read_time_off: an end of 0 is skipped after a begin of 1200, but written as
  // 0000 after a begin of 2330.
  if (ex.rec.endtime == 0 && ends_before_midnight(ex.rec.begtime)) return;  // not recorded
  write_time(ex, "TIME_OFF", "end time", ex.rec.endtime);
}

// The contact ran past midnight.
void write_date_off(Export& ex) {
  double begin = ex.rec.begtime, end = ex.rec.endtime;
  // Needs a valid date and two valid times, and an end earlier than the begin. A contact that ends
  // on its own day gets no QSO_DATE_OFF.
  if (!time_of_day(begin) || !time_of_day(end) || !ex.dated || !(end < begin)) return;
  if (end == 0 && ends_before_midnight(begin)) return;  // not recorded
  // next_day changes its arguments, so it works on copies and the date in ex stays that of the
  // begin. 20231231 from 2350 to 0010 gives 20240101.
  int year = ex.year, month = ex.month, day = ex.day;
  next_day(year, month, day);
  char buf[16];
  digits(buf, year * 10000 + month * 100 + day, 8);
  ex.put("QSO_DATE_OFF", buf, 8);
}

// A positive amount in its shortest form; 0 is left out, any other value
// said and left out.
template <typename T>
void write_amount(Export& ex, const char* name, const char* label, const char* what, T v) {
  // A NaN fails v > 0 but passes v != 0 below, so it gets the warning, as do negative and infinite
  // values.
  if (v > 0 && std::isfinite(v)) {
    char buf[64];
    size_t n = shortest(v, buf, sizeof buf);
    ex.put(name, buf, n);
  } else if (v != 0) {
    ex.warnings.push_back(std::string(label) + " " + number_text(v) + " is no " + what + ": " +
                          name + " left out");
  }
}
void write_freq(Export& ex) {
  // Passed as a float so that T is float: widened to double, 14.074 would need a long tail of
  // digits in its shortest form.
  write_amount(ex, "FREQ", "frequency", "frequency", float{ex.rec.frequency});
}

void write_band(Export& ex) {
  float f = ex.rec.frequency;
  // Silent, because write_freq has already warned about a frequency that is negative or not
  // finite. The negated test also catches a NaN.
  if (!(f > 0 && std::isfinite(f))) return;
  if (const char* band = bandplan::band_of(f)) ex.put("BAND", band);
}

void write_mode(Export& ex) {
  char e[5] = {};
  size_t en = 0;
  // Stops at four characters or the first zero, and drops blanks wherever they stand, so "cw  "
  // gives "CW". e keeps at least one zero at its end.
  for (size_t i = 0; i < 4 && ex.rec.emission[i]; ++i)
    if (ex.rec.emission[i] != ' ') e[en++] = upper(ex.rec.emission[i]);
  // write_submode reads this afterwards; nullptr, for a blank or unknown emission, makes it write
  // nothing. MODE must stay ahead of SUBMODE in kMap.
  ex.mode = nullptr;
  if (en == 0) return;
  ex.mode = bandplan::mode_of_emission(e);
  if (ex.mode) {
    ex.put("MODE", ex.mode->mode);
  } else {
    platform::cp437_to_utf8(e, en, ex.text);
    ex.put("MODE", ex.text.data(), ex.text.size());
    ex.warnings.push_back("emission \"" + ex.text + "\" is no ADIF mode: written as MODE");
  }
}

void write_submode(Export& ex) {
  if (ex.mode && ex.mode->submode) ex.put("SUBMODE", ex.mode->submode);
}

void write_report(Export& ex, const char* name, const char* label, double v) {
  // 0 is what the import stores when there is no usable report, so it is left out without a
  // warning.
  if (v == 0) return;
  // The negated range catches a NaN too, and the second test refuses fractions such as 59.5, which
  // the cast to int would cut to 59.
  if (!(v >= 1 && v <= 599) || v != std::floor(v)) {
    ex.warnings.push_back(std::string(label) + " " + number_text(v) +
                          " is no report from 1 to 599: " + name + " left out");
    return;
  }
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int>(v));
  ex.put(name, buf, static_cast<size_t>(r.ptr - buf));
}
void write_rst_sent(Export& ex) { write_report(ex, "RST_SENT", "his RST", ex.rec.hisrst); }
void write_rst_rcvd(Export& ex) { write_report(ex, "RST_RCVD", "my RST", ex.rec.myrst); }

void write_tx_pwr(Export& ex) {
  write_amount(ex, "TX_PWR", "power", "number of watts", double{ex.rec.power});
}

// The record may hold a lower-case y. Any other character, a zero byte included, is written as N,
// so both QSL fields are put in every case.
bool yes(char c) { return c == 'Y' || c == 'y'; }
void write_qsl_sent(Export& ex) { ex.put("QSL_SENT", yes(ex.rec.sentqsl) ? "Y" : "N", 1); }
void write_qsl_rcvd(Export& ex) { ex.put("QSL_RCVD", yes(ex.rec.gotqsl) ? "Y" : "N", 1); }

void write_text(Export& ex, const char* name, const char* text, size_t width) {
  platform::cp437_to_utf8(text, width, ex.text);
  // A comment that converts to nothing gives no field at all, not one of length 0.
  if (!ex.text.empty()) ex.put(name, ex.text.data(), ex.text.size());
}
void write_comment(Export& ex) {
  write_text(ex, "COMMENT", ex.rec.comment1, sizeof ex.rec.comment1);
}
void write_notes(Export& ex) { write_text(ex, "NOTES", ex.rec.comment2, sizeof ex.rec.comment2); }

void write_contactno(Export& ex) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, ex.rec.contactno);
  // to_chars adds no terminating zero, so the length is taken from the end pointer it returns.
  ex.put("APP_QLOG_CONTACTNO", buf, static_cast<size_t>(r.ptr - buf), "N");
}

// ---- The table ----

// A row of a record field under the ADIF name of the field table.
constexpr FieldMap value(FieldId id, Pass pass, bool (*read)(Import&), void (*write)(Export&)) {
  // The row stores the address of this table entry, and every_field_mapped compares by that
  // address, so f has to remain a reference and not become a copy.
  const qso::ContactField& f = qso::contact_field(id);
  return {f.adif, Direction::Both, Maps::Value, &f, pass, read, write};
}

// The order serves two ends: it is the order of a written record, and within a pass the order of
// reading. Moving a row can break a writer that uses what an earlier one left in ex (QSO_DATE_OFF,
// SUBMODE), or a reader such as read_rst_rcvd, which needs RST_SENT read first.
constexpr FieldMap kMap[] = {
    value(FieldId::callsign, Pass::Needed, read_call, write_call),
    value(FieldId::xdate, Pass::Needed, read_date, write_date),
    value(FieldId::begtime, Pass::Needed, read_time_on, write_time_on),
    {"QSO_DATE_OFF", Direction::Both, Maps::Derived, nullptr, Pass::Rest, read_date_off,
     write_date_off},
    value(FieldId::endtime, Pass::Values, read_time_off, write_time_off),
    value(FieldId::frequency, Pass::Values, read_freq, write_freq),
    {"BAND", Direction::Both, Maps::Derived, nullptr, Pass::Rest, read_band, write_band},
    value(FieldId::emission, Pass::Values, read_mode, write_mode),
    // Read with MODE.
    {"SUBMODE", Direction::Both, Maps::Value, &qso::contact_field(FieldId::emission),
     Pass::Values, nullptr, write_submode},
    value(FieldId::hisrst, Pass::Rest, read_rst_sent, write_rst_sent),
    value(FieldId::myrst, Pass::Rest, read_rst_rcvd, write_rst_rcvd),
    value(FieldId::power, Pass::Rest, read_tx_pwr, write_tx_pwr),
    value(FieldId::sentqsl, Pass::Rest, read_qsl_sent, write_qsl_sent),
    value(FieldId::gotqsl, Pass::Rest, read_qsl_rcvd, write_qsl_rcvd),
    value(FieldId::comment1, Pass::Values, read_comment, write_comment),
    {"COMMENT_INTL", Direction::In, Maps::StandIn, &qso::contact_field(FieldId::comment1),
     Pass::Rest, read_comment_intl, nullptr},
    value(FieldId::comment2, Pass::Values, read_notes, write_notes),
    {"NOTES_INTL", Direction::In, Maps::StandIn, &qso::contact_field(FieldId::comment2),
     Pass::Rest, read_notes_intl, nullptr},
    value(FieldId::contactno, Pass::Rest, read_contactno, write_contactno),
};
static_assert(std::size(kMap) == kRows);

// Checks at compile time that row r of kMap has the name its Row value stands for. Two swapped
// rows would otherwise make im.at() return the wrong field.
constexpr bool rows_named() {
  constexpr std::string_view names[kRows] = {
      "CALL",         "QSO_DATE", "TIME_ON",    "QSO_DATE_OFF",      "TIME_OFF",
      "FREQ",         "BAND",     "MODE",       "SUBMODE",           "RST_SENT",
      "RST_RCVD",     "TX_PWR",   "QSL_SENT",   "QSL_RCVD",          "COMMENT",
      "COMMENT_INTL", "NOTES",    "NOTES_INTL", "APP_QLOG_CONTACTNO"};
  for (int r = 0; r < kRows; ++r)
    if (kMap[r].name != names[r]) return false;
  return true;
}
static_assert(rows_named(), "Row names the rows in table order");

// Every field of the record with an ADIF name has its row.
constexpr bool every_field_mapped() {
  // A field counts as mapped by a Value row with both its address and its ADIF name, so the
  // SUBMODE row does not stand in for MODE although both point to the emission.
  for (const qso::ContactField& f : qso::kContactFields) {
    if (!f.adif) continue;
    bool found = false;
    for (const FieldMap& m : kMap)
      found = found || (m.maps == Maps::Value && m.field == &f && m.name == f.adif);
    if (!found) return false;
  }
  return true;
}
static_assert(every_field_mapped());

// A row reads and writes as its direction says; a Kept row has no reader or
// writer of its own.
constexpr bool directions_hold() {
  for (const FieldMap& m : kMap) {
    if (m.maps == Maps::Kept ? m.read || m.write : false) return false;
    if (m.direction == Direction::In && m.write) return false;
    if (m.direction == Direction::Out && m.read) return false;
    // Demands a writer of each row that goes out. There is no such test for readers, since SUBMODE
    // has none: read_mode reads it together with MODE.
    if (m.direction != Direction::In && m.maps != Maps::Kept && !m.write) return false;
  }
  return true;
}
static_assert(directions_hold());

// The rows with a reader, pass by pass, each pass in table order.
constexpr int kReaders = [] {
  int n = 0;
  for (const FieldMap& m : kMap) n += m.read != nullptr;
  return n;
}();
// Worked out at compile time: CALL, QSO_DATE and TIME_ON, then TIME_OFF, FREQ, MODE, COMMENT and
// NOTES, then the Rest from QSO_DATE_OFF on.
constexpr std::array<int, kReaders> kReadOrder = [] {
  std::array<int, kReaders> order{};
  int n = 0;
  for (Pass pass : {Pass::Needed, Pass::Values, Pass::Rest})
    for (int r = 0; r < kRows; ++r)
      if (kMap[r].pass == pass && kMap[r].read) order[n++] = r;
  return order;
}();
// to_contact sets out.ok on reaching the first row that is not Needed. Without such a row at the
// end, a good record would never be marked ok.
static_assert(kMap[kReadOrder[kReaders - 1]].pass != Pass::Needed);

// The first field of each row's name; the rest, and fields of no row, are
// not kept.
void match(const Record& in, Import& im) {
  for (const Field& f : in.fields) {
    int row = -1;
    // An exact comparison is enough because Reader::read_tag stores tag names in upper case, as
    // they are in kMap.
    for (int r = 0; r < kRows; ++r)
      if (f.name.size() == kMap[r].name.size() &&
          std::memcmp(f.name.data(), kMap[r].name.data(), f.name.size()) == 0) {
        row = r;
        break;
      }
    // A second field of the same name is reported just like an unknown one; its value is not
    // looked at.
    if (row < 0 || im.found[row]) {
      im.out.not_kept.push_back(f.name);
      continue;
    }
    // Points into in.fields, so the Record must not change while the readers run. Pointers in
    // out.kept depend on it even after to_contact returns.
    im.found[row] = &f;
    if (kMap[row].maps == Maps::Kept) im.out.kept.push_back(&f);
  }
}

}  // namespace

std::span<const FieldMap> field_map() { return kMap; }

// Tries in turn: SUBMODE in the submode table, SUBMODE itself if it has at most 4 characters, MODE
// in the submode table, MODE in the mode table, and last the first 4 characters of MODE. A MODE
// "ABCDEF" found in neither table gives "ABCD" and a warning. out must have room for 5 bytes;
// warning may be nullptr.
void emission_of(const std::string& mode, const std::string& submode, char out[5],
                 std::string* warning) {
  // Zero-filled, and at most 63 characters are copied in below, so both stay terminated.
  char m[64] = {}, s[64] = {};
  Trimmed tm = trimmed(mode), ts = trimmed(submode);
  // A mode is of ADIF's String type (ASCII 32 to 126): anything else (an
  // escape sequence) is never stored as the emission; the value is kept in
  // the warning, whole.
  auto refuse_unless_adif = [&](Trimmed& t, const char* name) {
    for (size_t i = 0; i < t.n; ++i) {
      unsigned char c = static_cast<unsigned char>(t.p[i]);
      if (c >= 0x20 && c <= 0x7E) continue;
      if (warning) {
        if (!warning->empty()) *warning += "; ";
        *warning += std::string(name) + " \"" + std::string(t.p, t.n) +
                    "\" has characters outside ADIF's: not stored as the emission";
      }
      // From here on the value counts as missing, so a refused SUBMODE still lets MODE decide. The
      // message above has to be built first, as it needs the length.
      t.n = 0;
      return;
    }
  };
  // Cleared before the checks, because they and the cut at the end append to it.
  if (warning) warning->clear();
  refuse_unless_adif(tm, "MODE");
  refuse_unless_adif(ts, "SUBMODE");
  size_t mn = tm.n < 63 ? tm.n : 63, sn = ts.n < 63 ? ts.n : 63;
  for (size_t i = 0; i < mn; ++i) m[i] = upper(tm.p[i]);
  for (size_t i = 0; i < sn; ++i) s[i] = upper(ts.p[i]);
  // All five bytes are cleared because the copies below bring no terminating zero of their own.
  std::memset(out, 0, 5);
  auto set = [&](const char* e) { std::memcpy(out, e, std::strlen(e)); };
  // A submode (or an old-style mode that is now a submode) first.
  for (const char* name : {static_cast<const char*>(s), static_cast<const char*>(m)}) {
    if (!*name) continue;
    if (const bandplan::ModeEntry* e = bandplan::mode_of_submode(name)) return set(e->emission);
    // Comparing pointers tells which of the two names is being tried. An unknown submode of more
    // than 4 characters is not cut but passed over in favour of MODE.
    if (name == s && sn <= 4) return set(s);
  }
  if (!*m) return;
  if (const bandplan::ModeEntry* e = bandplan::mode_of_mode(m)) return set(e->emission);
  std::memcpy(out, m, mn < 4 ? mn : 4);
  // An unknown mode of up to 4 characters is stored whole and needs no warning.
  if (mn > 4 && warning)
    *warning += (warning->empty() ? "" : "; ") + ("MODE " + quoted(mode)) +
                " is no ADIF mode: cut to \"" + out + "\"";
}

void to_contact(const Record& in, qso::ContactRecord& rec, ImportResult& out) {
  // Each member is reset by hand because out may still hold the previous record's results; clear()
  // lets the containers keep their memory for the next one.
  out.ok = false;
  out.reason.clear();
  out.warnings.clear();
  out.not_kept.clear();
  out.corrected.clear();
  out.kept.clear();
  out.has_number = false;
  out.number = 0;
  // The readers count on this: a field they leave alone must read as empty or 0, and short text
  // needs zeros after it.
  std::memset(&rec, 0, sizeof rec);
  Import im{rec, out};
  match(in, im);
  for (int r : kReadOrder) {
    // Set before the row is read: reaching a row outside the Needed pass means that CALL, QSO_DATE
    // and TIME_ON were all accepted.
    if (kMap[r].pass != Pass::Needed) out.ok = true;
    // Only the Needed readers return false. After a refusal rec may be partly filled, so out.ok
    // has to be checked before it is used.
    if (!kMap[r].read(im)) return;
  }
}

ImportResult to_contact(const Record& in, qso::ContactRecord& rec) {
  ImportResult out;
  to_contact(in, rec, out);
  return out;
}

}  // namespace adif
