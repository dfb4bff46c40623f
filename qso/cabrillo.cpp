// SPDX-License-Identifier: MIT
#include "qso/cabrillo.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace cabrillo {

namespace {

// What the QSO line's frequency column says of each band: HF bands their
// lower edge in kHz when the contact has no frequency, VHF and up always
// their designator.
struct BandColumn {
  const char* band;  // ADIF, lower case
  const char* column;
  bool always;  // the designator even when the frequency is known
};
// Writing may use any row, but reading looks at the designator rows alone: "50" becomes BAND 6m,
// while "7000" is read as a frequency in kHz.
constexpr BandColumn kBands[] = {
    {"160m", "1800", false},  {"80m", "3500", false},   {"60m", "5330", false},   {"40m", "7000", false},
    {"30m", "10100", false},  {"20m", "14000", false},  {"17m", "18068", false},  {"15m", "21000", false},
    {"12m", "24890", false},  {"10m", "28000", false},  {"6m", "50", true},       {"4m", "70", true},
    {"2m", "144", true},      {"1.25m", "222", true},   {"70cm", "432", true},    {"33cm", "902", true},
    {"23cm", "1.2G", true},   {"13cm", "2.3G", true},   {"9cm", "3.4G", true},    {"6cm", "5.7G", true},
    {"3cm", "10G", true},     {"1.25cm", "24G", true},  {"6mm", "47G", true},     {"4mm", "75G", true},
    {"2.5mm", "122G", true},  {"2mm", "134G", true},    {"1mm", "241G", true},
};

// A band without a row, such as 8m, gives nullptr, and the contact then depends on its FREQ.
const BandColumn* band_column(const std::string& band) {
  for (const BandColumn& b : kBands)
    if (strcasecmp(b.band, band.c_str()) == 0) return &b;
  return nullptr;
}

// An absent field and an empty one look the same to callers, and write_qso reports both as
// missing.
std::string value(const adif::Record& r, const char* name) {
  const adif::Field* f = r.find(name);
  return f ? f->value : std::string();
}

// Cabrillo text: one line, printable ASCII; anything else becomes '?'.
std::string clean(const std::string& v) {
  std::string out;
  // Works byte by byte, so a letter that takes two bytes in UTF-8 becomes two question marks. A
  // line break is replaced too, so no value can start a line of its own.
  for (unsigned char c : v) out += c < 0x20 || c >= 0x7F ? '?' : static_cast<char>(c);
  return out;
}

void column(std::string& out, const std::string& v, int width, bool right) {
  std::string t = clean(v);
  // A short value is padded, but a long one is never cut: it pushes the rest of the line to the
  // right.
  if (int(t.size()) < width) {
    std::string pad(size_t(width) - t.size(), ' ');
    t = right ? pad + t : t + pad;
  }
  out += ' ';
  out += t;
}

std::string frequency_column(const adif::Record& r) {
  const BandColumn* b = band_column(value(r, "BAND"));
  // The designator has to win before FREQ is looked at, or a 2m contact on 144.3 would be written
  // as 144300 instead of 144.
  if (b && b->always) return b->column;
  std::string f = value(r, "FREQ");
  if (!f.empty()) {
    char* end = nullptr;
    double mhz = std::strtod(f.c_str(), &end);
    // The small addition makes up for products that land just below a whole kHz: 1.005 * 1000 is
    // slightly under 1005 in a double, and floor alone would give 1004. Real fractions are still
    // dropped, so 14.0745 gives 14074.
    if (end != f.c_str() && mhz > 0 && mhz < 30000) return std::to_string(long(std::floor(mhz * 1000 + 1e-6)));
  }
  return b ? b->column : "";
}

std::string date_column(const std::string& d) {
  // A date of another length is passed on as it stands, not cut into wrong parts.
  if (d.size() != 8) return d;
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

void line(std::string& out, const char* tag, const std::string& v) {
  // Header fields left empty produce no line at all, so write_header can offer each one without
  // testing it.
  if (v.empty()) return;
  out += tag;
  out += ": ";
  out += clean(v);
  out += '\n';
}

}  // namespace

// What is not listed counts as digital, an empty mode included. Reading back loses detail: AM is
// written as PH, which adif_mode turns into SSB.
const char* mode_of(const std::string& m) {
  static const char* const kPhone[] = {"SSB", "AM", "DIGITALVOICE", "USB", "LSB"};
  if (strcasecmp(m.c_str(), "CW") == 0) return "CW";
  if (strcasecmp(m.c_str(), "FM") == 0) return "FM";
  if (strcasecmp(m.c_str(), "RTTY") == 0) return "RY";
  for (const char* p : kPhone)
    if (strcasecmp(m.c_str(), p) == 0) return "PH";
  return "DG";
}

// Appends to out, as write_qso and write_footer do; a log is this header, then a call of write_qso
// for each contact, then the footer.
void write_header(const Header& h, const contest::Contest& c, std::string& out) {
  out += "START-OF-LOG: 3.0\n";
  line(out, "CONTEST", c.cabrillo);
  line(out, "CALLSIGN", h.callsign);
  line(out, "LOCATION", h.location);
  line(out, "CATEGORY-OPERATOR", h.category_operator);
  line(out, "CATEGORY-ASSISTED", h.category_assisted);
  line(out, "CATEGORY-BAND", h.category_band);
  line(out, "CATEGORY-MODE", h.category_mode);
  line(out, "CATEGORY-POWER", h.category_power);
  line(out, "CATEGORY-STATION", h.category_station);
  line(out, "CATEGORY-TRANSMITTER", h.category_transmitter);
  line(out, "CLUB", h.club);
  line(out, "CREATED-BY", std::string("QLOG ") + QLOG_VERSION);
  line(out, "NAME", h.name);
  for (const std::string& a : h.address) line(out, "ADDRESS", a);
  line(out, "EMAIL", h.email);
  line(out, "OPERATORS", h.operators.empty() ? h.callsign : h.operators);
  // A text of several lines becomes one SOAPBOX line for each, and its empty lines are dropped.
  std::istringstream soap(h.soapbox);
  for (std::string s; std::getline(soap, s);) line(out, "SOAPBOX", s);
}

// The order and widths here must match columns, by which read_qso takes the line apart again. An
// empty exchange field is noted in missing but the line is still written; the list is added to,
// not cleared, so it can gather over many contacts.
void write_qso(const contest::Contest& c, const adif::Record& r, const std::string& mycall, std::string& out,
               std::vector<std::string>& missing) {
  out += "QSO:";
  column(out, frequency_column(r), 5, true);
  column(out, mode_of(value(r, "MODE")), 2, false);
  column(out, date_column(value(r, "QSO_DATE")), 10, false);
  // Drops the seconds of a six-digit time: "134502" becomes "1345".
  column(out, value(r, "TIME_ON").substr(0, 4), 4, false);
  column(out, mycall, c.call_width, false);
  for (const contest::Item& it : c.sent) {
    std::string v = value(r, it.field.c_str());
    if (v.empty()) missing.push_back(it.field);
    column(out, v, it.width, it.right);
  }
  column(out, value(r, "CALL"), c.call_width, false);
  for (const contest::Item& it : c.received) {
    std::string v = value(r, it.field.c_str());
    if (v.empty()) missing.push_back(it.field);
    column(out, v, it.width, it.right);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
}

// read stops at this tag, so nothing written after it would be read back.
void write_footer(std::string& out) { out += "END-OF-LOG:\n"; }

bool is_cabrillo(const std::string& start) {
  // Skips a UTF-8 byte order mark, which stands before any white space.
  size_t at = start.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < start.size() && std::isspace(static_cast<unsigned char>(start[at]))) ++at;
  return strncasecmp(start.c_str() + at, "START-OF-LOG:", 13) == 0;
}

namespace {

void add(adif::Record& r, const char* name, const std::string& v) {
  // Empty columns leave no field in the record, rather than a field with an empty value.
  if (!v.empty()) r.fields.push_back({name, v, 0});
}

// The ADIF BAND or FREQ of a frequency column.
void frequency_fields(const std::string& col, adif::Record& r) {
  // Designators are tried before numbers, or "144" would be taken for 144 kHz.
  for (const BandColumn& b : kBands)
    if (b.always && strcasecmp(b.column, col.c_str()) == 0) {
      add(r, "BAND", b.band);
      return;
    }
  char* end = nullptr;
  long khz = std::strtol(col.c_str(), &end, 10);
  if (end == col.c_str() || *end || khz <= 0) return;
  char mhz[32];
  // Whole-number arithmetic with three padded digits keeps the zeros: 7005 gives "7.005", not
  // "7.5".
  std::snprintf(mhz, sizeof mhz, "%ld.%03ld", khz / 1000, khz % 1000);
  add(r, "FREQ", mhz);
}

// Expects upper case. DG names no single ADIF mode, so it gives nullptr and the record gets no
// MODE.
const char* adif_mode(const std::string& m) {
  if (m == "CW") return "CW";
  if (m == "PH") return "SSB";
  if (m == "FM") return "FM";
  if (m == "RY") return "RTTY";
  return nullptr;
}

// The columns of a QSO: line of contest c, in order, with their widths.
std::vector<std::pair<std::string, int>> columns(const contest::Contest& c) {
  // The first four columns have no field name because read_qso converts them by position; from
  // index 4 on, values are copied under the names given here.
  std::vector<std::pair<std::string, int>> out{
      {"", 5}, {"", 2}, {"", 10}, {"", 4}, {"STATION_CALLSIGN", c.call_width}};
  for (const auto& it : c.sent) out.push_back({it.field, it.width});
  out.push_back({"CALL", c.call_width});
  for (const auto& it : c.received) out.push_back({it.field, it.width});
  return out;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The line in the contest's own columns (as the sponsors' templates and our
// writer lay it out): each value where its column is, words and all.
bool by_columns(const std::string& line, const contest::Contest& c, std::vector<std::string>& values) {
  // Starts behind "QSO:". The frequency's blank is at 4 and its value at 5 to 9, the mode's at 10
  // and 11 to 12, the date's at 13 and 14 to 23.
  size_t p = 4;
  for (const auto& [field, width] : columns(c)) {
    // The writer strips blanks from the end of a line, so empty last columns may be absent and are
    // read as empty. The two calls may not be.
    if (p >= line.size() && !values.empty() && field != "STATION_CALLSIGN" && field != "CALL") {
      values.push_back("");
      continue;
    }
    if (p >= line.size() || line[p] != ' ') return false;
    values.push_back(trimmed(line.substr(p + 1, size_t(width))));
    p += 1 + size_t(width);
    if (p < line.size() && line[p] != ' ') return false;  // a value runs into the next column
  }
  // A line with other spacing can pass the blank tests by chance; the dashes of the date show
  // whether the columns really line up.
  return values[2].size() == 10 && values[2][4] == '-' && values[2][7] == '-';
}

// Any spacing: a word an item; extra words join the sent exchange's free
// text (or the received one's); one word more with no free text is the
// transmitter's number.
bool by_words(const std::string& line, const contest::Contest& c, std::vector<std::string>& values,
              std::string& why) {
  std::vector<std::string> w;
  std::istringstream in(line.substr(4));
  for (std::string t; in >> t;) w.push_back(t);
  auto cols = columns(c);
  if (w.size() < cols.size()) {
    why = "the QSO: line of " + c.name + " needs " + std::to_string(cols.size()) + " items, it has " +
          std::to_string(w.size());
    return false;
  }
  size_t extra = w.size() - cols.size();
  size_t free_at = cols.size();
  // The first free-text column takes the extra words, so the sent one goes before the received one
  // when a contest has both.
  for (size_t i = 0; i < cols.size() && free_at == cols.size(); ++i)
    if (cols[i].first == "STX_STRING" || cols[i].first == "SRX_STRING") free_at = i;
  // A single extra word is let through here and then never copied, since the loop below takes one
  // word a column.
  if (free_at == cols.size() && extra > 1) {
    why = std::to_string(extra) + " words more than the exchange of " + c.name + " has";
    return false;
  }
  size_t at = 0;
  for (size_t i = 0; i < cols.size(); ++i) {
    // With two words too many, the free-text column takes three and joins them with blanks; the
    // columns after it line up again.
    size_t n = i == free_at ? 1 + extra : 1;
    std::string v;
    for (size_t k = 0; k < n; ++k) v += (k ? " " : "") + w[at + k];
    at += n;
    values.push_back(v);
  }
  return true;
}

// Tries the contest's fixed columns first, as they alone can show an empty item or one of several
// words, and then falls back to counting words. Fields are added to r after the last check, so a
// refused line leaves it as it was, with the reason in why.
bool read_qso(const std::string& line, const contest::Contest& c, adif::Record& r, std::string& why) {
  std::vector<std::string> v;
  if (!by_columns(line, c, v)) {
    // by_columns may have stored some values before it gave up.
    v.clear();
    if (!by_words(line, c, v, why)) return false;
  }
  const std::string& date = v[2];
  // by_words does not look at the date, so it is checked here before it is cut up.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
    why = "date " + date + " is not yyyy-mm-dd";
    return false;
  }
  std::string mode = v[1];
  for (char& ch : mode) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  frequency_fields(v[0], r);
  if (const char* m = adif_mode(mode)) add(r, "MODE", m);
  add(r, "QSO_DATE", date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2));
  add(r, "TIME_ON", v[3]);
  add(r, "CONTEST_ID", c.adif_id);
  auto cols = columns(c);
  for (size_t i = 4; i < cols.size(); ++i) add(r, cols[i].first.c_str(), v[i]);
  return true;
}

}  // namespace

// Gathers records and errors side by side: a bad QSO line is reported with its number and reading
// goes on, so a true result does not mean that out.errors is empty. The CONTEST line must come
// before the contacts, because its exchange says how to split them.
bool read(std::FILE* in, const std::string& name, const std::vector<contest::Contest>& contests, ReadResult& out) {
  const contest::Contest* c = nullptr;
  char buf[4096];
  long n = 0;
  bool started = false;
  while (std::fgets(buf, sizeof buf, in)) {
    ++n;
    std::string text = buf;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    std::string tag = text.substr(0, colon);
    for (char& ch : tag) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string rest = text.substr(colon + 1);
    size_t a = rest.find_first_not_of(' ');
    rest = a == std::string::npos ? "" : rest.substr(a);
    if (tag == "START-OF-LOG") started = true;
    else if (tag == "CONTEST") {
      out.contest = rest;
      for (const contest::Contest& k : contests)
        if (strcasecmp(k.cabrillo.c_str(), rest.c_str()) == 0 || strcasecmp(k.name.c_str(), rest.c_str()) == 0) {
          c = &k;
          break;
        }
    } else if (tag == "QSO") {
      adif::Record r;
      r.line = n;
      // This reason stands when no contest is known yet; read_qso replaces it when it refuses a
      // line.
      std::string why = "the log's CONTEST: names no contest the logbook knows (" + out.contest + ")";
      if (c && read_qso(text, *c, r, why)) out.records.push_back(std::move(r));
      else out.errors.push_back(name + ":" + std::to_string(n) + ": " + why);
    } else if (tag == "END-OF-LOG") {
      break;
    }
  }
  if (!started) out.errors.push_back(name + ":1: no START-OF-LOG: line, so no Cabrillo log");
  // A failed read gives false as well, but records gathered before it stay in out.
  return started && !std::ferror(in);
}

}  // namespace cabrillo
