// SPDX-License-Identifier: MIT
#include "qso/adif_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/field/date.h"

namespace adif {

namespace {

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
  // A lone sign or point also reaches the end of the text, so at least one digit must have been
  // seen.
  return digits && i == n;
}

// The shape is checked first because from_chars alone would also take exponents, inf and nan. Its
// error code then refuses a value too large for T.
template <typename T>
bool number(const char* p, size_t n, T& out) {
  if (!plain_number(p, n)) return false;
  // from_chars takes a minus but no plus. The check above has proved that a digit or point
  // follows, so the step stays inside the text.
  if (*p == '+') ++p, --n;
  auto r = std::from_chars(p, p + n, out);
  return r.ec == std::errc() && r.ptr == p + n && std::isfinite(out);
}

template <typename T>
size_t shortest_text(T v, char* buf, size_t size) {
  auto r = std::to_chars(buf, buf + size - 1, v, std::chars_format::fixed);
  if (r.ec != std::errc()) {
    buf[0] = 0;
    return 0;
  }
  *r.ptr = 0;
  return static_cast<size_t>(r.ptr - buf);
}

}  // namespace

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

std::string quoted(const std::string& v) {
  Trimmed t = trimmed(v);
  std::string q = "\"";
  q.append(t.p, t.n < 40 ? t.n : 40);
  if (t.n > 40) q += "...";
  q += '"';
  return q;
}

bool read_number(const char* p, size_t n, float& out) { return number(p, n, out); }

bool read_time(const std::string& v, double& out) {
  Trimmed t = trimmed(v);
  if (t.n != 4 && t.n != 6) return false;
  int d[6] = {};
  for (size_t i = 0; i < t.n; ++i) {
    if (!is_digit(t.p[i])) return false;
    d[i] = t.p[i] - '0';
  }
  // For HHMM the seconds are the zeros d starts with, so one range check serves both lengths:
  // 173045 passes as 17, 30, 45 and gives 1730.
  int hh = d[0] * 10 + d[1], mm = d[2] * 10 + d[3], ss = d[4] * 10 + d[5];
  if (hh > 23 || mm > 59 || ss > 59) return false;
  out = hh * 100 + mm;
  return true;
}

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

// The unit is taken off from the end: "1.5 kW" loses the W, then the K with a scale of 1000, then
// the space, and 1.5 gives 1500. A K without a W stays in the text and fails as a number.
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
  if (n == 0 || t.p[0] == '-' || !number(t.p, n, w)) return false;
  out = w * scale;
  return true;
}

bool time_of_day(double t) {
  // The range is tested in negated form so that NaN, which fails both comparisons, is refused too.
  if (!(t >= 0 && t < 2400) || t != std::floor(t)) return false;
  return static_cast<int>(t) % 100 < 60;
}

size_t shortest(float v, char* buf, size_t size) { return shortest_text(v, buf, size); }
size_t shortest(double v, char* buf, size_t size) { return shortest_text(v, buf, size); }

std::string number_text(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Fills from the last digit backwards, so buf needs width + 1 bytes, and digits beyond width are
// lost from the front: 2024 at width 2 gives "24".
void digits(char* buf, int v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = static_cast<char>('0' + v % 10);
  buf[width] = 0;
}

void next_day(int& year, int& month, int& day) {
  if (++day > field::month_length(month, year)) day = 1, ++month;
  if (month > 12) month = 1, ++year;
}

bool split_xdate(const char* xdate, int& year, int& month, int& day) {
  char d[7];
  std::memcpy(d, xdate, 6);
  d[6] = 0;
  if (!field::valid_date(d)) return false;
  year = field::full_year((d[0] - '0') * 10 + d[1] - '0');
  month = (d[2] - '0') * 10 + d[3] - '0';
  day = (d[4] - '0') * 10 + d[5] - '0';
  return true;
}

}  // namespace adif
