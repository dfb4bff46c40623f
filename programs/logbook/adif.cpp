#include "programs/logbook/adif.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "framework/field/date.h"
#include "platform/ncurses_terminal.h"

namespace adif {

namespace {

constexpr ModeEntry kModes[] = {
    // Modes.
    {"AM", "AM", nullptr},
    {"ARDP", "ARDOP", nullptr},
    {"ATV", "ATV", nullptr},
    {"CHIP", "CHIP", nullptr},
    {"CLO", "CLO", nullptr},
    {"CONT", "CONTESTI", nullptr},
    {"CW", "CW", nullptr},
    {"DV", "DIGITALVOICE", nullptr},
    {"DOMI", "DOMINO", nullptr},
    {"DYNA", "DYNAMIC", nullptr},
    {"FAX", "FAX", nullptr},
    {"FM", "FM", nullptr},
    {"FSK", "FSK", nullptr},
    {"F441", "FSK441", nullptr},
    {"FT8", "FT8", nullptr},
    {"HELL", "HELL", nullptr},
    {"ISCT", "ISCAT", nullptr},
    {"JT4", "JT4", nullptr},
    {"JT44", "JT44", nullptr},
    {"JT65", "JT65", nullptr},
    {"JT6M", "JT6M", nullptr},
    {"JT9", "JT9", nullptr},
    {"MFSK", "MFSK", nullptr},
    {"M144", "MSK144", nullptr},
    {"MT63", "MT63", nullptr},
    {"MTON", "MTONE", nullptr},
    {"OLIV", "OLIVIA", nullptr},
    {"OPRA", "OPERA", nullptr},
    {"PAC", "PAC", nullptr},
    {"PAX", "PAX", nullptr},
    {"PKT", "PKT", nullptr},
    {"PSK", "PSK", nullptr},
    {"PS2K", "PSK2K", nullptr},
    {"Q15", "Q15", nullptr},
    {"QRA6", "QRA64", nullptr},
    {"ROS", "ROS", nullptr},
    {"RTTY", "RTTY", nullptr},
    {"RTYM", "RTTYM", nullptr},
    {"SSB", "SSB", nullptr},
    {"SSTV", "SSTV", nullptr},
    {"T10", "T10", nullptr},
    {"THOR", "THOR", nullptr},
    {"THRB", "THRB", nullptr},
    {"TOR", "TOR", nullptr},
    {"V4", "V4", nullptr},
    {"VOI", "VOI", nullptr},
    {"WINM", "WINMOR", nullptr},
    {"WSPR", "WSPR", nullptr},
    // Submodes under their modes.
    {"PCW", "CW", "PCW"},
    {"C4FM", "DIGITALVOICE", "C4FM"},
    {"DMR", "DIGITALVOICE", "DMR"},
    {"DSTR", "DIGITALVOICE", "DSTAR"},
    {"FRDV", "DIGITALVOICE", "FREEDV"},
    {"M17", "DIGITALVOICE", "M17"},
    {"DOM4", "DOMINO", "DOM4"},
    {"DOM5", "DOMINO", "DOM5"},
    {"DOM8", "DOMINO", "DOM8"},
    {"DM11", "DOMINO", "DOM11"},
    {"DM16", "DOMINO", "DOM16"},
    {"DM22", "DOMINO", "DOM22"},
    {"HFSK", "HELL", "HFSK"},
    {"JT4A", "JT4", "JT4A"},
    {"JT4B", "JT4", "JT4B"},
    {"JT4C", "JT4", "JT4C"},
    {"JT4D", "JT4", "JT4D"},
    {"JT4E", "JT4", "JT4E"},
    {"JT4F", "JT4", "JT4F"},
    {"JT4G", "JT4", "JT4G"},
    {"J65A", "JT65", "JT65A"},
    {"J65B", "JT65", "JT65B"},
    {"J65C", "JT65", "JT65C"},
    {"JT9A", "JT9", "JT9A"},
    {"JT9B", "JT9", "JT9B"},
    {"JT9C", "JT9", "JT9C"},
    {"JT9D", "JT9", "JT9D"},
    {"JT9E", "JT9", "JT9E"},
    {"JT9F", "JT9", "JT9F"},
    {"JT9G", "JT9", "JT9G"},
    {"JT9H", "JT9", "JT9H"},
    {"FT4", "MFSK", "FT4"},
    {"FST4", "MFSK", "FST4"},
    {"FS4W", "MFSK", "FST4W"},
    {"JS8", "MFSK", "JS8"},
    {"JTMS", "MFSK", "JTMS"},
    {"Q65", "MFSK", "Q65"},
    {"FSQ", "MFSK", "FSQCALL"},
    {"MF4", "MFSK", "MFSK4"},
    {"MF8", "MFSK", "MFSK8"},
    {"MF11", "MFSK", "MFSK11"},
    {"MF16", "MFSK", "MFSK16"},
    {"MF22", "MFSK", "MFSK22"},
    {"MF31", "MFSK", "MFSK31"},
    {"MF32", "MFSK", "MFSK32"},
    {"MF64", "MFSK", "MFSK64"},
    {"PAC2", "PAC", "PAC2"},
    {"PAC3", "PAC", "PAC3"},
    {"PAC4", "PAC", "PAC4"},
    {"PAX2", "PAX", "PAX2"},
    {"PSK3", "PSK", "PSK31"},
    {"PSK6", "PSK", "PSK63"},
    {"P125", "PSK", "PSK125"},
    {"P250", "PSK", "PSK250"},
    {"P500", "PSK", "PSK500"},
    {"QP31", "PSK", "QPSK31"},
    {"QP63", "PSK", "QPSK63"},
    {"Q64A", "QRA64", "QRA64A"},
    {"Q64B", "QRA64", "QRA64B"},
    {"Q64C", "QRA64", "QRA64C"},
    {"Q64D", "QRA64", "QRA64D"},
    {"Q64E", "QRA64", "QRA64E"},
    {"ASCI", "RTTY", "ASCI"},
    {"LSB", "SSB", "LSB"},
    {"USB", "SSB", "USB"},
    {"GTOR", "TOR", "GTOR"},
};

constexpr Band kBands[] = {
    {"2190m", 0.1357, 0.1378}, {"630m", 0.472, 0.479},     {"560m", 0.501, 0.504},
    {"160m", 1.8, 2.0},        {"80m", 3.5, 4.0},          {"60m", 5.06, 5.45},
    {"40m", 7.0, 7.3},         {"30m", 10.1, 10.15},       {"20m", 14.0, 14.35},
    {"17m", 18.068, 18.168},   {"15m", 21.0, 21.45},       {"12m", 24.89, 24.99},
    {"10m", 28.0, 29.7},       {"8m", 40.0, 45.0},         {"6m", 50.0, 54.0},
    {"5m", 54.000001, 69.9},   {"4m", 70.0, 71.0},         {"2m", 144.0, 148.0},
    {"1.25m", 222.0, 225.0},   {"70cm", 420.0, 450.0},     {"33cm", 902.0, 928.0},
    {"23cm", 1240.0, 1300.0},  {"13cm", 2300.0, 2450.0},   {"9cm", 3300.0, 3500.0},
    {"6cm", 5650.0, 5925.0},   {"3cm", 10000.0, 10500.0},  {"1.25cm", 24000.0, 24250.0},
    {"6mm", 47000.0, 47200.0}, {"4mm", 75500.0, 81000.0},  {"2.5mm", 119980.0, 123000.0},
    {"2mm", 134000.0, 149000.0}, {"1mm", 241000.0, 250000.0}, {"submm", 300000.0, 7500000.0},
};

constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kTagLook = 256;  // enough for any tag we accept
constexpr size_t kMaxName = 128;
constexpr size_t kTextField = 60;  // comment1, comment2

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// What may follow a value in a sound file: the next tag or a line end/space.
bool ends_value(char c) { return c == '<' || is_space(c); }

// Equal texts; the first byte alone settles most table look-ups.
bool same(const char* a, const char* b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

// The value without the spaces around it.
struct Trimmed {
  const char* p;
  size_t n;
};
Trimmed trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return {s.data() + b, e - b};
}

bool iequal(Trimmed a, const char* b) {
  size_t n = std::strlen(b);
  if (a.n != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (upper(a.p[i]) != upper(b[i])) return false;
  return true;
}

// A quoted piece of an input value for a message, cut to 40 bytes.
std::string quoted(const std::string& v) {
  Trimmed t = trimmed(v);
  std::string q = "\"";
  q.append(t.p, t.n < 40 ? t.n : 40);
  if (t.n > 40) q += "...";
  q += '"';
  return q;
}

// [+-]digits[.digits] or [+-].digits, nothing else.
bool plain_number(const char* p, size_t n) {
  size_t i = 0;
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  bool digits = false;
  while (i < n && is_digit(p[i])) ++i, digits = true;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && is_digit(p[i])) ++i, digits = true;
  }
  return digits && i == n;
}

template <typename T>
bool read_number(const char* p, size_t n, T& out) {
  if (!plain_number(p, n)) return false;
  if (*p == '+') ++p, --n;
  auto r = std::from_chars(p, p + n, out);
  return r.ec == std::errc() && r.ptr == p + n && std::isfinite(out);
}

// HHMM or HHMMSS, a time of day; the seconds are dropped.
bool read_time(const std::string& v, double& out) {
  Trimmed t = trimmed(v);
  if (t.n != 4 && t.n != 6) return false;
  int d[6] = {};
  for (size_t i = 0; i < t.n; ++i) {
    if (!is_digit(t.p[i])) return false;
    d[i] = t.p[i] - '0';
  }
  int hh = d[0] * 10 + d[1], mm = d[2] * 10 + d[3], ss = d[4] * 10 + d[5];
  if (hh > 23 || mm > 59 || ss > 59) return false;
  out = hh * 100 + mm;
  return true;
}

// A stored HHMM that is a time of day.
// 0000 is an end time not recorded, unless the contact began after 2300.
bool ends_before_midnight(double begin) { return begin < 2300 || begin >= 2400; }
double not_recorded_end(double begin) { return ends_before_midnight(begin) ? 0 : begin; }

bool time_of_day(double t) {
  if (!(t >= 0 && t < 2400) || t != std::floor(t)) return false;
  return static_cast<int>(t) % 100 < 60;
}

// A report from 0 to 599 written as digits only.
bool read_report(const std::string& v, double& out) {
  Trimmed t = trimmed(v);
  if (t.n == 0 || t.n > 3) return false;
  int r = 0;
  for (size_t i = 0; i < t.n; ++i) {
    if (!is_digit(t.p[i])) return false;
    r = r * 10 + t.p[i] - '0';
  }
  if (r > 599) return false;
  out = r;
  return true;
}

// A number of watts: "100", "100W", "1.5 kW".
bool read_power(const std::string& v, double& out) {
  Trimmed t = trimmed(v);
  size_t n = t.n;
  double scale = 1;
  if (n > 0 && upper(t.p[n - 1]) == 'W') {
    --n;
    if (n > 0 && upper(t.p[n - 1]) == 'K') --n, scale = 1000;
    while (n > 0 && t.p[n - 1] == ' ') --n;
  }
  double w;
  if (n == 0 || t.p[0] == '-' || !read_number(t.p, n, w)) return false;
  out = w * scale;
  return true;
}

// ---- Code page 437 and UTF-8 ----

// ASCII stand-ins for letters code page 437 lacks: U+00C0..U+017F.
const char kLatinPlain[] =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof kLatinPlain == 0x180 - 0xC0 + 1);

char plain_form(uint32_t u) {
  if (u >= 0xC0 && u < 0x180) return kLatinPlain[u - 0xC0];
  switch (u) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x00B4: return '\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00A8: return '"';
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
    case 0x2212: case 0x00AD: return '-';
    case 0x2026: return '.';
    case 0x2039: return '<';
    case 0x203A: return '>';
    case 0x00D7: return 'x';
    default: return 0;
  }
}

// Decodes one UTF-8 character at p (n bytes left); 0 when the bytes there are
// no well-formed character.
size_t utf8_char(const unsigned char* p, size_t n, uint32_t& u) {
  unsigned char c = p[0];
  size_t len;
  if (c < 0x80) {
    u = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) len = 2, u = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, u = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, u = c & 0x07;
  else return 0;
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    u = (u << 6) | (p[i] & 0x3F);
  }
  if ((len == 3 && u < 0x800) || (len == 4 && (u < 0x10000 || u > 0x10FFFF)) ||
      (u >= 0xD800 && u <= 0xDFFF))
    return 0;
  return len;
}

bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t u;
    size_t len = utf8_char(p + i, n - i, u);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Bytes of the first chars characters at p (bad bytes count one each), or
// SIZE_MAX when fewer than that many characters lie in n bytes.
size_t utf8_span(const unsigned char* p, size_t n, size_t chars) {
  size_t i = 0;
  for (size_t c = 0; c < chars; ++c) {
    if (i >= n) return SIZE_MAX;
    uint32_t u;
    size_t len = utf8_char(p + i, n - i, u);
    i += len ? len : 1;
  }
  return i;
}

void put_utf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// A stored text field (code page 437, zero-padded) as UTF-8.
void cp437_to_utf8(const char* text, size_t width, std::string& out) {
  out.clear();
  size_t n = strnlen(text, width);
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F)
      out += static_cast<char>(b);
    else
      put_utf8(out, platform::cp437_unicode(b));
  }
}

struct TextResult {
  bool cut = false;
  bool replaced = false;  // characters outside code page 437
};

// An ADIF text (UTF-8, or Latin-1 when it is no UTF-8) into a stored text
// field. Line ends and other control characters become one space each.
TextResult utf8_to_cp437(const std::string& v, char* dst, size_t width) {
  TextResult r;
  bool latin1 = !valid_utf8(v);
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  size_t n = v.size(), out = 0;
  for (size_t i = 0; i < n;) {
    uint32_t u;
    size_t len = 1;
    if (latin1 || p[i] < 0x80)
      u = p[i];
    else
      len = utf8_char(p + i, n - i, u);
    i += len;
    char c;
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
      if (u == '\r' && i < n && p[i] == '\n') ++i;
      c = ' ';
    } else if (u < 0x80) {
      c = static_cast<char>(u);
    } else {
      int b = platform::cp437_from_unicode(u);
      if (b >= 0) {
        c = static_cast<char>(b);
      } else {
        c = plain_form(u);
        if (!c) c = '?';
        r.replaced = true;
      }
    }
    if (out == width) {
      r.cut = true;
      break;
    }
    dst[out++] = c;
  }
  return r;
}

void add_warning(ImportResult& out, const char* name, const std::string& value,
                 const char* what) {
  out.warnings.push_back(std::string(name) + " " + quoted(value) + " " + what);
}

void read_text(const Field* f, const char* name, char* dst, ImportResult& out) {
  if (!f) return;
  TextResult t = utf8_to_cp437(f->value, dst, kTextField);
  if (t.cut) out.warnings.push_back(std::string(name) + " cut to 60 characters");
  if (t.replaced)
    out.warnings.push_back(std::string(name) +
                           ": characters outside code page 437 transliterated or replaced by \"?\"");
}

char read_qsl(const Field* f) {
  if (!f) return 'N';
  Trimmed t = trimmed(f->value);
  if (t.n != 1) return 'N';
  char c = upper(t.p[0]);
  return c == 'Y' || c == 'V' ? 'Y' : 'N';
}

// ---- Writing ----

void add_field(std::string& out, const char* name, const char* value, size_t n,
               const char* type = nullptr) {
  char len[24];
  auto r = std::to_chars(len, len + sizeof len, n);
  out += '<';
  out += name;
  out += ':';
  out.append(len, r.ptr);
  if (type) {
    out += ':';
    out += type;
  }
  out += '>';
  out.append(value, n);
  out += ' ';
}

// Digits of v, zero-filled to width.
void digits(char* buf, int v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = static_cast<char>('0' + v % 10);
  buf[width] = 0;
}

void add_field(std::string& out, const char* name, const char* value) {
  add_field(out, name, value, std::strlen(value));
}

// The shortest fixed-point text that reads back as the same value.
template <typename T>
size_t shortest(T v, char* buf, size_t size) {
  auto r = std::to_chars(buf, buf + size - 1, v, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    buf[0] = 0;
    return 0;
  }
  *r.ptr = 0;
  return static_cast<size_t>(r.ptr - buf);
}

std::string number_text(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

void next_day(int& year, int& month, int& day) {
  if (++day > field::month_length(month, year)) day = 1, ++month;
  if (month > 12) month = 1, ++year;
}

bool stored_date(const char* xdate, int& year, int& month, int& day) {
  char d[7];
  std::memcpy(d, xdate, 6);
  d[6] = 0;
  if (!field::valid_date(d)) return false;
  year = field::full_year((d[0] - '0') * 10 + d[1] - '0');
  month = (d[2] - '0') * 10 + d[3] - '0';
  day = (d[4] - '0') * 10 + d[5] - '0';
  return true;
}

void add_report(std::string& out, const char* name, const char* label, double v,
                std::vector<std::string>& warnings) {
  if (v == 0) return;
  if (!(v >= 1 && v <= 599) || v != std::floor(v)) {
    warnings.push_back(std::string(label) + " " + number_text(v) +
                       " is no report from 1 to 599: " + name + " left out");
    return;
  }
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int>(v));
  add_field(out, name, buf, static_cast<size_t>(r.ptr - buf));
}

}  // namespace

const Field* Record::find(const char* name) const {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::span<const ModeEntry> mode_table() { return kModes; }
std::span<const Band> band_table() { return kBands; }

const char* band_of(double mhz) {
  float f = static_cast<float>(mhz);
  for (const Band& b : kBands)
    if (f >= static_cast<float>(b.low) && f <= static_cast<float>(b.high)) return b.name;
  return nullptr;
}

// ---- Reader ----

Reader::Reader(std::FILE* in, std::string name)
    : in_(in), name_(std::move(name)), buf_(kBufferSize) {}

bool Reader::fill(size_t need) {
  if (end_ - pos_ >= need) return true;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < need && !eof_) {
    size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, in_);
    if (got == 0) eof_ = true;
    end_ += got;
  }
  return end_ - pos_ >= need;
}

void Reader::advance(size_t n) {
  const char* p = buf_.data() + pos_;
  const char* e = p + n;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', e - p)))) {
    ++line_;
    ++p;
  }
  pos_ += n;
  bytes_ += n;
}

void Reader::broken(const char* reason, long line) {
  if (!reason_.empty()) return;
  reason_ = reason;
  reason_line_ = line;
}

ReadStatus Reader::finish(Record& rec, size_t count, std::string& error) {
  rec.fields.resize(count);
  if (reason_.empty()) return ReadStatus::Record;
  error = name_ + ":" + std::to_string(reason_line_) + ": " + reason_;
  reason_.clear();
  return ReadStatus::Broken;
}

ReadStatus Reader::next(Record& rec, std::string& error) {
  size_t count = 0;  // fields of rec in use; the strings of the rest are reused
  rec.line = 0;
  reason_.clear();
  if (ended_) {
    rec.fields.clear();
    return ReadStatus::End;
  }
  if (!started_) {
    started_ = true;
    fill(kTagLook);
    if (end_ - pos_ >= 3 && std::memcmp(buf_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) advance(3);
    // A file whose first character is not '<' opens with a header.
    for (;;) {
      size_t i = pos_;
      while (i < end_ && is_space(buf_[i])) ++i;
      if (i < end_ || eof_) {
        in_header_ = i < end_ && buf_[i] != '<';
        break;
      }
      advance(i - pos_);
      fill(kTagLook);
    }
  }

  for (;;) {
    // Text up to the next '<' is skipped.
    const char* lt = nullptr;
    while (!lt) {
      if (pos_ == end_ && !fill(1)) break;
      lt = static_cast<const char*>(std::memchr(buf_.data() + pos_, '<', end_ - pos_));
      if (!lt) advance(end_ - pos_);
    }
    if (!lt) {
      // The end of the file ends the last record, with or without <EOR>;
      // fields before it without <EOR> or <EOH> in a header are the header.
      ended_ = true;
      if ((count == 0 && reason_.empty()) || in_header_) {
        rec.fields.clear();
        return ReadStatus::End;
      }
      return finish(rec, count, error);
    }
    advance(lt - (buf_.data() + pos_));
    fill(kTagLook);
    const char* p = buf_.data() + pos_;
    size_t avail = end_ - pos_;
    long tag_line = line_;

    // <NAME>, <NAME:LENGTH> or <NAME:LENGTH:TYPE>
    char name[kMaxName + 1];
    size_t nlen = 0, i = 1;
    while (i < avail && nlen < kMaxName) {
      char c = p[i];
      if (c == ':' || c == '>' || c == '<' || static_cast<unsigned char>(c) <= ' ') break;
      name[nlen++] = upper(c);
      ++i;
    }
    if (nlen == 0 || i >= avail || (p[i] != ':' && p[i] != '>')) {
      advance(1);  // a '<' in free text
      continue;
    }
    name[nlen] = 0;
    bool eor = std::strcmp(name, "EOR") == 0, eoh = std::strcmp(name, "EOH") == 0;

    size_t length = 0;
    bool has_length = false;
    char type = 0;
    if (p[i] == ':') {
      size_t start = ++i, digits = 0;
      bool bad = false;
      while (i < avail && p[i] != ':' && p[i] != '>' && p[i] != '<') {
        if (!is_digit(p[i]) || ++digits > 9)
          bad = true;
        else
          length = length * 10 + (p[i] - '0');
        ++i;
      }
      if (i == start) bad = true;
      if (i < avail && p[i] == ':') {
        ++i;
        size_t t0 = i;
        while (i < avail && i - t0 <= 16 && p[i] != '>' && p[i] != '<') ++i;
        if (i > t0) type = upper(p[t0]);
      }
      if (i >= avail || p[i] != '>') bad = true;
      if (bad) {
        if (!in_header_) {
          char why[kMaxName + 96];
          snprintf(why, sizeof why, "bad length in <%s:%.*s>", name,
                   static_cast<int>(i - start < 12 ? i - start : 12), p + start);
          broken(why, tag_line);
        }
        advance(i < avail && p[i] == '>' ? i + 1 : start);
        continue;
      }
      has_length = true;
    }
    advance(i + 1);

    if (eoh) {
      // Before the first record: everything so far was the header.
      if (!header_done_) {
        header_done_ = true;
        in_header_ = false;
        header_.assign(rec.fields.begin(), rec.fields.begin() + static_cast<long>(count));
        count = 0;
        reason_.clear();
        rec.line = 0;
      }
      continue;
    }
    if (eor) {
      in_header_ = false;
      header_done_ = true;
      if (count == 0 && reason_.empty()) continue;  // an empty record
      return finish(rec, count, error);
    }
    if (!has_length) continue;  // a tag of no field we know of

    Field* f = nullptr;
    if (count < kMaxFields) {
      if (count == rec.fields.size()) rec.fields.emplace_back();
      f = &rec.fields[count++];
      f->name.assign(name, nlen);
      f->type = type;
      f->value.clear();
      if (count == 1) rec.line = tag_line;
    } else {
      char why[64];
      snprintf(why, sizeof why, "more than %zu fields", kMaxFields);
      broken(why, rec.line);
    }

    char why[kMaxName + 96];
    if (length <= kMaxValue) {
      fill(length * 4 + 1);
      avail = end_ - pos_;
      p = buf_.data() + pos_;
      if (avail < length) {
        snprintf(why, sizeof why, "field %s cut by the end of the file", name);
        broken(why, tag_line);
        advance(avail);
        ended_ = true;
        return finish(rec, count, error);
      }
      // Lengths count bytes; a writer that counted characters instead shows
      // by a value that ends inside a character or runs on into more text.
      size_t take = length;
      auto good_end = [&](size_t n) { return n == avail ? eof_ : ends_value(p[n]); };
      bool good = good_end(length);
      if (!good || chars_not_bytes_) {
        size_t by_chars = utf8_span(reinterpret_cast<const unsigned char*>(p), avail, length);
        if (by_chars != length && by_chars != SIZE_MAX && good_end(by_chars)) {
          take = by_chars;
          good = true;
          chars_not_bytes_ = true;
        }
      }
      if (!good && !in_header_) {
        snprintf(why, sizeof why, "bad length in <%s:%zu>: the value runs on after it", name,
                 length);
        broken(why, tag_line);
      }
      if (f) f->value.assign(p, take);
      advance(take);
    } else {
      // Keep the head of an over-long value (whole characters only) and
      // skip the rest as it comes.
      fill(kMaxValue);
      size_t keep = end_ - pos_ < kMaxValue ? end_ - pos_ : kMaxValue;
      while (keep > 0 && pos_ + keep < end_ &&
             (static_cast<unsigned char>(buf_[pos_ + keep]) & 0xC0) == 0x80)
        --keep;
      if (f) f->value.assign(buf_.data() + pos_, keep);
      size_t left = length;
      while (left > 0) {
        if (pos_ == end_ && !fill(1)) break;
        size_t step = end_ - pos_ < left ? end_ - pos_ : left;
        advance(step);
        left -= step;
      }
      if (left > 0) {
        snprintf(why, sizeof why, "field %s cut by the end of the file", name);
        broken(why, tag_line);
        ended_ = true;
        return finish(rec, count, error);
      }
      fill(1);
      if (pos_ < end_ && !ends_value(buf_[pos_]) && !in_header_) {
        snprintf(why, sizeof why, "bad length in <%s:%zu>: the value runs on after it", name,
                 length);
        broken(why, tag_line);
      }
    }
  }
}

// ---- Mapping ----

void emission_of(const std::string& mode, const std::string& submode, char out[5],
                 std::string* warning) {
  char m[64] = {}, s[64] = {};
  Trimmed tm = trimmed(mode), ts = trimmed(submode);
  size_t mn = tm.n < 63 ? tm.n : 63, sn = ts.n < 63 ? ts.n : 63;
  for (size_t i = 0; i < mn; ++i) m[i] = upper(tm.p[i]);
  for (size_t i = 0; i < sn; ++i) s[i] = upper(ts.p[i]);
  std::memset(out, 0, 5);
  auto set = [&](const char* e) { std::memcpy(out, e, std::strlen(e)); };
  // A submode (or an old-style mode that is now a submode) first.
  for (const char* name : {static_cast<const char*>(s), static_cast<const char*>(m)}) {
    if (!*name) continue;
    for (const ModeEntry& e : kModes)
      if (e.submode && same(e.submode, name)) return set(e.emission);
    if (name == s && sn <= 4) return set(s);
  }
  if (!*m) return;
  for (const ModeEntry& e : kModes)
    if (!e.submode && same(e.mode, m)) return set(e.emission);
  std::memcpy(out, m, mn < 4 ? mn : 4);
  if (mn > 4 && warning) *warning = "MODE " + quoted(mode) + " is no ADIF mode: cut to \"" + out + "\"";
}

void to_contact(const Record& in, logbook::ContactRecord& rec, ImportResult& out) {
  out.ok = false;
  out.reason.clear();
  out.warnings.clear();
  out.not_kept.clear();
  out.has_number = false;
  out.number = 0;
  std::memset(&rec, 0, sizeof rec);

  const Field *call = nullptr, *date = nullptr, *ton = nullptr, *toff = nullptr,
              *freq = nullptr, *mode = nullptr, *sub = nullptr, *sent = nullptr,
              *rcvd = nullptr, *pwr = nullptr, *qsls = nullptr, *qslr = nullptr,
              *comment = nullptr, *notes = nullptr, *number = nullptr, *band = nullptr,
              *dateoff = nullptr, *comment_intl = nullptr, *notes_intl = nullptr;
  struct Known {
    std::string_view name;
    const Field** slot;
  };
  const Known known[] = {
      {"CALL", &call},        {"QSO_DATE", &date},         {"TIME_ON", &ton},
      {"TIME_OFF", &toff},    {"FREQ", &freq},             {"MODE", &mode},
      {"SUBMODE", &sub},      {"RST_SENT", &sent},         {"RST_RCVD", &rcvd},
      {"TX_PWR", &pwr},       {"QSL_SENT", &qsls},         {"QSL_RCVD", &qslr},
      {"COMMENT", &comment},  {"NOTES", &notes},           {"APP_QLOG_CONTACTNO", &number},
      {"BAND", &band},        {"QSO_DATE_OFF", &dateoff},  {"COMMENT_INTL", &comment_intl},
      {"NOTES_INTL", &notes_intl},
  };
  for (const Field& f : in.fields) {
    bool taken = false;
    for (const Known& k : known) {
      if (f.name.size() == k.name.size() && f.name == k.name) {
        if (!*k.slot) *k.slot = &f, taken = true;
        break;
      }
    }
    if (!taken) out.not_kept.push_back(f.name);
  }

  // The three fields a contact cannot be without.
  Trimmed c = call ? trimmed(call->value) : Trimmed{"", 0};
  if (c.n == 0) {
    out.reason = "no CALL";
    return;
  }
  if (c.n > sizeof rec.callsign) {
    out.reason = "CALL " + quoted(call->value) + " is longer than 9 characters";
    return;
  }
  for (size_t i = 0; i < c.n; ++i) {
    char ch = upper(c.p[i]);
    if (!is_digit(ch) && !(ch >= 'A' && ch <= 'Z') && ch != '/') {
      out.reason = "CALL " + quoted(call->value) + " holds more than letters, digits and \"/\"";
      return;
    }
    rec.callsign[i] = ch;
  }

  Trimmed d = date ? trimmed(date->value) : Trimmed{"", 0};
  if (d.n == 0) {
    out.reason = "no QSO_DATE";
    return;
  }
  bool digits = d.n == 8;
  for (size_t i = 0; digits && i < 8; ++i) digits = is_digit(d.p[i]);
  char yymmdd[7] = {};
  if (digits) std::memcpy(yymmdd, d.p + 2, 6);
  if (!digits || !field::valid_date(yymmdd)) {
    out.reason = "QSO_DATE " + quoted(date->value) + " is no date (YYYYMMDD)";
    return;
  }
  int year = (d.p[0] - '0') * 1000 + (d.p[1] - '0') * 100 + (d.p[2] - '0') * 10 + d.p[3] - '0';
  if (field::full_year(year % 100) != year) {
    out.reason = "QSO_DATE " + quoted(date->value) + " lies outside 1970-2069";
    return;
  }
  std::memcpy(rec.xdate, yymmdd, 6);

  if (!ton || trimmed(ton->value).n == 0) {
    out.reason = "no TIME_ON";
    return;
  }
  // Locals: the record's packed doubles cannot be bound to references.
  double begin = 0, end = 0, his = 0, my = 0, watts = 0;
  if (!read_time(ton->value, begin)) {
    out.reason = "TIME_ON " + quoted(ton->value) + " is no time (HHMM or HHMMSS)";
    return;
  }
  rec.begtime = begin;
  out.ok = true;

  // Without an end time it is 0000, "not recorded" (which the export leaves
  // out again); after 2300 that would read as ending at midnight, so there
  // the contact ends when it begins.
  end = not_recorded_end(begin);
  if (toff && trimmed(toff->value).n > 0 && !read_time(toff->value, end)) {
    end = not_recorded_end(begin);
    add_warning(out, "TIME_OFF", toff->value, "is no time: the end time is not recorded");
  }
  rec.endtime = end;
  if (dateoff) {
    // Kept when it says what the times say: the same day or the next.
    Trimmed o = trimmed(dateoff->value);
    bool same_day = o.n == d.n && std::memcmp(o.p, d.p, d.n) == 0, next = false;
    if (!same_day && o.n == 8 && end < begin) {
      int mo = (d.p[4] - '0') * 10 + d.p[5] - '0', dy = (d.p[6] - '0') * 10 + d.p[7] - '0', yr = year;
      next_day(yr, mo, dy);
      char want[16];
      snprintf(want, sizeof want, "%04d%02d%02d", yr % 10000, mo, dy);
      next = std::memcmp(o.p, want, 8) == 0;
    }
    if (!same_day && !next) out.not_kept.push_back(dateoff->name);
  }

  if (freq && trimmed(freq->value).n > 0) {
    Trimmed t = trimmed(freq->value);
    float mhz;
    if (read_number(t.p, t.n, mhz) && mhz > 0)
      rec.frequency = mhz;
    else
      add_warning(out, "FREQ", freq->value, "is no frequency in MHz: not kept");
  }
  if (band) {
    // Kept when the frequency says it; else it is a band we cannot store.
    const char* b = rec.frequency > 0 ? band_of(rec.frequency) : nullptr;
    Trimmed t = trimmed(band->value);
    if (!b || !iequal(t, b)) out.not_kept.push_back(band->name);
  }

  static const std::string kEmpty;
  if (mode || sub) {
    char e[5];
    std::string warning;
    emission_of(mode ? mode->value : kEmpty, sub ? sub->value : kEmpty, e, &warning);
    std::memcpy(rec.emission, e, 4);
    if (!warning.empty()) out.warnings.push_back(warning);
  }

  // Reports: numbers from 0 to 599; any other text (FT8's -10) goes to
  // comment 2 when that is free.
  bool sent_text = false, rcvd_text = false;
  if (sent && trimmed(sent->value).n > 0 && !read_report(sent->value, his)) sent_text = true;
  if (rcvd && trimmed(rcvd->value).n > 0 && !read_report(rcvd->value, my)) rcvd_text = true;
  rec.hisrst = his;
  rec.myrst = my;

  // The _INTL forms stand in when the plain field is missing.
  if (comment && comment_intl) out.not_kept.push_back(comment_intl->name);
  if (notes && notes_intl) out.not_kept.push_back(notes_intl->name);
  read_text(comment ? comment : comment_intl, "COMMENT", rec.comment1, out);
  read_text(notes ? notes : notes_intl, "NOTES", rec.comment2, out);

  if (sent_text || rcvd_text) {
    bool free = rec.comment2[0] == 0;
    const char* fate = free ? "is no report from 0 to 599: stored as 0, kept in comment 2"
                            : "is no report from 0 to 599: stored as 0 (comment 2 is taken)";
    if (sent_text) add_warning(out, "RST_SENT", sent->value, fate);
    if (rcvd_text) add_warning(out, "RST_RCVD", rcvd->value, fate);
    if (free) {
      std::string text = "RST ";
      if (sent) text.append(trimmed(sent->value).p, trimmed(sent->value).n);
      text += '/';
      if (rcvd) text.append(trimmed(rcvd->value).p, trimmed(rcvd->value).n);
      utf8_to_cp437(text, rec.comment2, kTextField);
    }
  }

  if (pwr && trimmed(pwr->value).n > 0 && !read_power(pwr->value, watts)) {
    watts = 0;
    add_warning(out, "TX_PWR", pwr->value, "is no number of watts: not kept");
  }
  rec.power = watts;
  rec.sentqsl = read_qsl(qsls);
  rec.gotqsl = read_qsl(qslr);

  if (number && trimmed(number->value).n > 0) {
    Trimmed t = trimmed(number->value);
    int32_t n = 0;
    bool ok = t.n <= 10;
    for (size_t i = 0; ok && i < t.n; ++i) ok = is_digit(t.p[i]);
    if (ok) {
      auto r = std::from_chars(t.p, t.p + t.n, n);
      ok = r.ec == std::errc() && n > 0;
    }
    if (ok) {
      out.has_number = true;
      out.number = n;
      rec.contactno = n;
    } else {
      add_warning(out, "APP_QLOG_CONTACTNO", number->value,
                  "is no contact number: the contact gets a new one");
    }
  }
}

ImportResult to_contact(const Record& in, logbook::ContactRecord& rec) {
  ImportResult out;
  to_contact(in, rec, out);
  return out;
}

void write_header(std::string& out, const char* created) {
  out += "ADIF export of the QLOG logbook\n";
  add_field(out, "ADIF_VER", "3.1.4");
  add_field(out, "CREATED_TIMESTAMP", created);
  add_field(out, "PROGRAMID", "QLOG");
  add_field(out, "PROGRAMVERSION", QLOG_VERSION);
  out += "<EOH>\n";
}

void write_contact(const logbook::ContactRecord& rec, std::string& out,
                   std::vector<std::string>& warnings) {
  std::string text;
  char buf[64];

  // CALL: upper case, as the log holds it otherwise.
  size_t cn = strnlen(rec.callsign, sizeof rec.callsign);
  while (cn > 0 && rec.callsign[cn - 1] == ' ') --cn;
  size_t c0 = 0;
  while (c0 < cn && rec.callsign[c0] == ' ') ++c0;
  if (c0 == cn) {
    warnings.push_back("no call sign: CALL left out");
  } else {
    cp437_to_utf8(rec.callsign + c0, cn - c0, text);
    for (char& ch : text) ch = upper(ch);
    add_field(out, "CALL", text.data(), text.size());
  }

  int year = 0, month = 0, day = 0;
  bool dated = stored_date(rec.xdate, year, month, day);
  if (dated) {
    digits(buf, year * 10000 + month * 100 + day, 8);
    add_field(out, "QSO_DATE", buf, 8);
  } else {
    std::string d;
    cp437_to_utf8(rec.xdate, sizeof rec.xdate, d);
    warnings.push_back("date \"" + d + "\" is no date: QSO_DATE left out");
  }

  bool begin_ok = time_of_day(rec.begtime), end_ok = time_of_day(rec.endtime);
  if (begin_ok) {
    digits(buf, static_cast<int>(rec.begtime), 4);
    add_field(out, "TIME_ON", buf, 4);
  } else {
    warnings.push_back("begin time " + number_text(rec.begtime) +
                       " is no time of day: TIME_ON left out");
  }
  if (rec.endtime == 0 && ends_before_midnight(rec.begtime)) {
    // not recorded: no TIME_OFF
  } else if (end_ok) {
    if (begin_ok && dated && rec.endtime < rec.begtime) {
      next_day(year, month, day);  // the contact ran past midnight
      digits(buf, year * 10000 + month * 100 + day, 8);
      add_field(out, "QSO_DATE_OFF", buf, 8);
    }
    digits(buf, static_cast<int>(rec.endtime), 4);
    add_field(out, "TIME_OFF", buf, 4);
  } else {
    warnings.push_back("end time " + number_text(rec.endtime) +
                       " is no time of day: TIME_OFF left out");
  }

  if (rec.frequency > 0 && std::isfinite(rec.frequency)) {
    size_t n = shortest(rec.frequency, buf, sizeof buf);
    add_field(out, "FREQ", buf, n);
    if (const char* band = band_of(rec.frequency)) add_field(out, "BAND", band);
  } else if (rec.frequency != 0) {
    warnings.push_back("frequency " + number_text(rec.frequency) +
                       " is no frequency: FREQ left out");
  }

  char e[5] = {};
  size_t en = 0;
  for (size_t i = 0; i < 4 && rec.emission[i]; ++i)
    if (rec.emission[i] != ' ') e[en++] = upper(rec.emission[i]);
  if (en > 0) {
    const ModeEntry* found = nullptr;
    for (const ModeEntry& m : kModes)
      if (same(m.emission, e)) {
        found = &m;
        break;
      }
    if (found) {
      add_field(out, "MODE", found->mode);
      if (found->submode) add_field(out, "SUBMODE", found->submode);
    } else {
      cp437_to_utf8(e, en, text);
      add_field(out, "MODE", text.data(), text.size());
      warnings.push_back("emission \"" + text + "\" is no ADIF mode: written as MODE");
    }
  }

  add_report(out, "RST_SENT", "his RST", rec.hisrst, warnings);
  add_report(out, "RST_RCVD", "my RST", rec.myrst, warnings);

  if (rec.power > 0 && std::isfinite(rec.power)) {
    size_t n = shortest(rec.power, buf, sizeof buf);
    add_field(out, "TX_PWR", buf, n);
  } else if (rec.power != 0) {
    warnings.push_back("power " + number_text(rec.power) + " is no number of watts: TX_PWR left out");
  }

  add_field(out, "QSL_SENT", rec.sentqsl == 'Y' || rec.sentqsl == 'y' ? "Y" : "N", 1);
  add_field(out, "QSL_RCVD", rec.gotqsl == 'Y' || rec.gotqsl == 'y' ? "Y" : "N", 1);

  cp437_to_utf8(rec.comment1, sizeof rec.comment1, text);
  if (!text.empty()) add_field(out, "COMMENT", text.data(), text.size());
  cp437_to_utf8(rec.comment2, sizeof rec.comment2, text);
  if (!text.empty()) add_field(out, "NOTES", text.data(), text.size());

  auto r = std::to_chars(buf, buf + sizeof buf, rec.contactno);
  add_field(out, "APP_QLOG_CONTACTNO", buf, static_cast<size_t>(r.ptr - buf), "N");
  out += "<EOR>\n";
}

}  // namespace adif
