// SPDX-License-Identifier: MIT
#include "framework/field/picture.h"
#include "platform/state_reset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace field {

namespace {

constexpr int kMaxPicture = 80;   // the programs use at most 41
constexpr int kMaxDigits = 78;

struct PictureState {
  char long_result[kMaxPicture + 1] = {};
  char double_result[kMaxPicture + 1] = {};
};

PictureState& pictures() {
  static PictureState s = (platform::hook_reset([] { pictures() = PictureState{}; }), PictureState{});
  return s;
}

bool is_digit_pos(char c) { return c == '9' || c == 'z' || c == 'Z'; }

// One picture being filled: the placement marks and how the sign is written.
struct Filler {
  bool negative = false;
  bool floating = false;     // brackets and the floating symbol in force
  char symbol = 0;           // floating symbol, 0 when none
  bool sign_placed = false;
  bool open_placed = false;
  bool close_placed = false;
  bool symbol_placed = false;

  // Writes c after the nearest non-blank before position i (filling order),
  // or at i itself when there is none.
  static void float_into(char* part, int i, char c) {
    part[i] = ' ';
    int j = i - 1;
    while (j >= 0 && part[j] == ' ') --j;
    part[j < 0 ? i : j + 1] = c;
  }

  // Fills part (already in filling order) with digits, consuming from *next.
  void fill(char* part, int len, const char* digits, int ndigits, int* next) {
    for (int i = 0; i < len; ++i) {
      char c = part[i];
      bool left = *next < ndigits;
      if (floating && symbol && c == symbol && !symbol_placed) {
        symbol_placed = true;
        float_into(part, i, symbol);
      } else if (is_digit_pos(c)) {
        if (left)
          part[i] = digits[(*next)++];
        else
          part[i] = c == '9' ? '0' : ' ';
      } else if (c == ',') {
        char after = i + 1 < len ? part[i + 1] : 0;
        if (!left && (after == 'z' || after == 'Z')) part[i] = ' ';
      } else if ((c == '+' || c == '-') && !sign_placed && (i == 0 || i == len - 1)) {
        sign_placed = true;
        char s = negative ? '-' : (c == '+' ? '+' : ' ');
        float_into(part, i, s);
      } else if (floating && c == '(' && !open_placed) {
        open_placed = sign_placed = true;
        float_into(part, i, negative ? '(' : ' ');
      } else if (floating && c == ')' && !close_placed) {
        close_placed = sign_placed = true;
        float_into(part, i, negative ? ')' : ' ');
      }
    }
  }
};

void reverse(char* s, int n) {
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
}

int fraction_positions(const char* frac) {
  int n = 0;
  while (is_digit_pos(frac[n])) ++n;
  return n;
}

// The shared body of both formatters: out already holds the picture; whole
// and fraction digits are given as texts.
void fill_picture(char* out, Filler& f, char* whole, int nwhole, const char* frac_digits,
                  int nfrac) {
  int len = static_cast<int>(strlen(out));
  char* dot = strchr(out, '.');
  int whole_len = dot ? static_cast<int>(dot - out) : len;
  bool overflow = false;

  if (dot) {
    int next = 0;
    f.fill(dot + 1, len - whole_len - 1, frac_digits, nfrac, &next);
  }
  reverse(out, whole_len);
  reverse(whole, nwhole);
  int next = 0;
  f.fill(out, whole_len, whole, nwhole, &next);
  reverse(out, whole_len);
  if (next < nwhole) overflow = true;

  if (f.negative && !f.sign_placed) {
    int i = 0;
    while (i < len && out[i] == ' ') ++i;
    if (i == 0 || i == len)
      overflow = true;
    else
      out[i - 1] = '-';
  }
  if (overflow && len > 0) out[0] = '?';
}

void copy_picture(char* out, const char* picture) {
  size_t n = picture ? strnlen(picture, kMaxPicture) : 0;
  if (n) memcpy(out, picture, n);
  out[n] = 0;
}

// Decimal digits of v into out (terminated); returns their number.
int whole_digits(unsigned long long v, char* out) {
  char rev[24];
  int n = 0;
  do {
    rev[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
  out[n] = 0;
  return n;
}

// What "%.*f" gives for mag >= 0 with n decimals, without a format parse,
// for the values a report shows. False where the product may round the
// other way than the exact decimal value would (near a half, or too large):
// the caller formats those the long way.
bool fixed_digits(double mag, int n, char* out, int* len) {
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  if (n < 0 || n > 6) return false;
  double scaled = mag * kPow10[n];
  if (!(scaled < 1e9)) return false;
  double whole = std::floor(scaled);
  double frac = scaled - whole;
  if (std::fabs(frac - 0.5) < 1e-6) return false;
  unsigned long long v = static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1 : 0);
  char d[24];
  int nd = whole_digits(v, d);
  // Zeros in front up to one digit before the point.
  int total = nd > n ? nd : n + 1;
  int k = 0;
  for (int i = 0; i < total; ++i) {
    if (n > 0 && i == total - n) out[k++] = '.';
    int from = i - (total - nd);
    out[k++] = from < 0 ? '0' : d[from];
  }
  out[k] = 0;
  *len = k;
  return true;
}

const char* format_long_impl(int32_t value, const char* picture, bool floating) {
  char* out = pictures().long_result;
  copy_picture(out, picture);
  Filler f;
  f.floating = floating;
  if (floating) {
    const char* first = strpbrk(out, "Zz9");
    if (first && first != out && !strchr("-+(,", first[-1])) f.symbol = first[-1];
  }
  const char* dot = strchr(out, '.');
  int n = dot ? fraction_positions(dot + 1) : 0;

  f.negative = value < 0;
  long long mag = value < 0 ? -static_cast<long long>(value) : value;
  char digits[kMaxDigits + 24];
  if (n > kMaxDigits) n = kMaxDigits;
  // Pad to n digits by hand: a computed field width makes the compiler
  // assume a truncation it cannot rule out.
  char plain[24];
  int len = whole_digits(static_cast<unsigned long long>(mag), plain);
  int pad = n > len ? n - len : 0;
  memset(digits, '0', pad);
  memcpy(digits + pad, plain, len + 1);
  int nd = static_cast<int>(strlen(digits));
  int nwhole = nd > n ? nd - n : 0;
  char* frac = digits + nwhole;
  int nfrac = nd - nwhole;
  while (nfrac > 0 && frac[nfrac - 1] == '0') --nfrac;

  char whole[kMaxDigits + 1];
  memcpy(whole, digits, nwhole);
  whole[nwhole] = 0;
  fill_picture(out, f, whole, nwhole, frac, nfrac);
  return out;
}

}  // namespace

const char* format_long(int32_t value, const char* picture) {
  return format_long_impl(value, picture, false);
}

const char* format_long_floating(int32_t value, const char* picture) {
  return format_long_impl(value, picture, true);
}

const char* format_short(int16_t value, const char* picture) { return format_long(value, picture); }

const char* format_double(double value, const char* picture) {
  char* out = pictures().double_result;
  copy_picture(out, picture);
  const char* dot = strchr(out, '.');
  int n = dot ? fraction_positions(dot + 1) : 0;

  Filler f;
  f.negative = value < 0;   // -0.0 is not below zero
  char digits[400];
  int nd = -1;
  if (std::isfinite(value) && !fixed_digits(std::fabs(value), n, digits, &nd))
    nd = snprintf(digits, sizeof digits, "%.*f", n, std::fabs(value));
  if (nd < 0 || nd > kMaxDigits) {
    // Too many digits to place: an overflow that shows no digits at all.
    memset(out, '?', strlen(out));
    return out;
  }
  char* point = strchr(digits, '.');
  int nwhole = point ? static_cast<int>(point - digits) : nd;
  digits[nwhole] = 0;
  const char* frac = point ? point + 1 : "";
  fill_picture(out, f, digits, nwhole, frac, static_cast<int>(strlen(frac)));
  return out;
}

void double_to_text(char* text, double value, int len) {
  if (len < 0) len = 0;
  char buf[400];
  snprintf(buf, sizeof buf, "%.6f", value);
  if (strchr(buf, '.')) {
    size_t n = strlen(buf);
    while (n > 0 && buf[n - 1] == '0') buf[--n] = 0;
  }
  if (static_cast<int>(strlen(buf)) > len) buf[len] = 0;
  size_t n = strlen(buf);
  if (n > 0 && buf[n - 1] == '.') buf[n - 1] = 0;
  memcpy(text, buf, strlen(buf) + 1);
}

void long_to_text(char* text, int32_t value, int len) {
  if (len < 0) len = 0;
  char buf[16];
  snprintf(buf, sizeof buf, "%ld", static_cast<long>(value));
  if (static_cast<int>(strlen(buf)) > len) buf[len] = 0;
  memcpy(text, buf, strlen(buf) + 1);
}

void short_to_text(char* text, int16_t value, int len) { long_to_text(text, value, len); }

namespace {

// Leading spaces, an optional sign, digits, an optional fraction: the length
// of that prefix (0 when there are no digits).
size_t number_prefix(const char* t, bool fraction) {
  size_t i = 0;
  while (t[i] == ' ') ++i;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t digits = 0;
  while (t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (fraction && t[i] == '.') {
    ++i;
    while (t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  return digits ? i : 0;
}

}  // namespace

double text_to_double(const char* text) {
  if (!text) return 0;
  size_t n = number_prefix(text, true);
  if (n == 0) return 0;
  char buf[128];
  if (n >= sizeof buf) n = sizeof buf - 1;
  memcpy(buf, text, n);
  buf[n] = 0;
  return strtod(buf, nullptr);
}

int32_t text_to_long(const char* text) {
  if (!text || number_prefix(text, false) == 0) return 0;
  size_t i = 0;
  while (text[i] == ' ') ++i;
  bool neg = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  long long v = 0;
  for (; text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) v = 2147483648LL;   // keep within 32 bits below
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace field
