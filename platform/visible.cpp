// SPDX-License-Identifier: MIT
#include "platform/visible.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/charset.h"

namespace platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void put_hex(std::string& out, const char* prefix, unsigned v, int digits) {
  out += prefix;
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

// One control character or stray byte.
void show_control(std::string& out, unsigned c, bool coded_c1, Visible::Style style) {
  if (style == Visible::question) {
    out += '?';
    return;
  }
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  if (coded_c1)
    put_hex(out, "\\u", c, 4);
  else
    put_hex(out, "\\x", c, 2);
}

bool is_c0_or_del(unsigned c) { return c < 0x20 || c == 0x7F; }

// One conversion of a printf format, from '%' to its letter.
struct Spec {
  char text[32];
  size_t len = 0;
  char conv = 0;
  int length = 0;  // 'h' twice is 'H', 'l' twice 'q'
  bool ok = true;
  void add(char c) {
    if (len + 1 < sizeof text) {
      text[len++] = c;
      text[len] = '\0';
    } else {
      ok = false;
    }
  }
  void add_number(int v) {
    char n[16];
    std::snprintf(n, sizeof n, "%d", v);
    for (const char* p = n; *p; ++p) add(*p);
  }
};

// Formats one number conversion into out.
template <typename T>
void put_number(std::string& out, const Spec& s, T v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, s.text, v);
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// An integer conversion: its argument's type from the length letters.
template <bool is_signed>
void put_integer(std::string& out, const Spec& s, va_list* ap) {
  using Long = std::conditional_t<is_signed, long, unsigned long>;
  using LongLong = std::conditional_t<is_signed, long long, unsigned long long>;
  using Max = std::conditional_t<is_signed, intmax_t, uintmax_t>;
  using Size = std::conditional_t<is_signed, ptrdiff_t, size_t>;
  using Int = std::conditional_t<is_signed, int, unsigned>;
  switch (s.length) {
    case 'l': put_number(out, s, va_arg(*ap, Long)); break;
    case 'q': put_number(out, s, va_arg(*ap, LongLong)); break;
    case 'j': put_number(out, s, va_arg(*ap, Max)); break;
    case 'z':
    case 't': put_number(out, s, va_arg(*ap, Size)); break;
    default: put_number(out, s, va_arg(*ap, Int)); break;  // h and hh come as int
  }
}

// Reads the conversion that starts after '%' at *fmt and appends it.
void convert(std::string& out, const char** fmt, va_list* ap) {
  Spec s;
  s.add('%');
  const char* p = *fmt;
  bool left = false;
  while (*p && std::strchr("-+ #0", *p)) {
    if (*p == '-') left = true;
    s.add(*p++);
  }
  int width = -1, precision = -1;
  if (*p == '*') {
    width = va_arg(*ap, int);
    if (width < 0) {
      left = true;
      s.add('-');
      width = -width;
    }
    s.add_number(width);
    ++p;
  } else {
    if (*p >= '0' && *p <= '9') width = 0;
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p - '0');
      s.add(*p++);
    }
  }
  if (*p == '.') {
    s.add(*p++);
    precision = 0;
    if (*p == '*') {
      precision = va_arg(*ap, int);
      if (precision < 0) precision = -1;
      s.add_number(precision < 0 ? 0 : precision);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        precision = precision * 10 + (*p - '0');
        s.add(*p++);
      }
    }
  }
  while (*p && std::strchr("hljztL", *p)) {
    char c = *p++;
    if (c == 'h' && s.length == 'h') c = 'H';
    if (c == 'l' && s.length == 'l') c = 'q';
    s.length = c;
    s.add(*(p - 1));
  }
  s.conv = *p;
  if (*p) ++p;
  *fmt = p;
  s.add(s.conv);

  auto put_text = [&](std::string_view text) {
    std::string shown;
    show_visible(shown, text);
    size_t pad = width > 0 && shown.size() < static_cast<size_t>(width) ? width - shown.size() : 0;
    if (!left) out.append(pad, ' ');
    out += shown;
    if (left) out.append(pad, ' ');
  };
  switch (s.conv) {
    case 'd':
    case 'i': put_integer<true>(out, s, ap); break;
    case 'u':
    case 'o':
    case 'x':
    case 'X': put_integer<false>(out, s, ap); break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (s.length == 'L')
        put_number(out, s, va_arg(*ap, long double));
      else
        put_number(out, s, va_arg(*ap, double));
      break;
    case 'p': put_number(out, s, va_arg(*ap, void*)); break;
    case 'c': {
      char c = static_cast<char>(va_arg(*ap, int));
      put_text(std::string_view(&c, 1));
      break;
    }
    case 's': {
      const char* v = va_arg(*ap, const char*);
      if (v == nullptr) v = "(null)";
      size_t n = precision >= 0 ? strnlen(v, static_cast<size_t>(precision)) : std::strlen(v);
      put_text(std::string_view(v, n));
      break;
    }
    case '%': out += '%'; break;
    default: break;  // %n and unknown letters: nothing
  }
}

}  // namespace

void show_visible(std::string& out, std::string_view text, Visible how) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of plain ASCII go in at once.
    size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x7F) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    unsigned b = p[i];
    if (is_c0_or_del(b)) {
      show_control(out, b, false, how.style);
      ++i;
      continue;
    }
    if (how.code == Visible::cp437) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    uint32_t v = 0;
    size_t len = utf8_char(p + i, n - i, v);
    if (len == 0) {
      show_control(out, b, false, how.style);
      ++i;
    } else if (v >= 0x80 && v <= 0x9F) {
      show_control(out, v, true, how.style);
      i += len;
    } else {
      out.append(text.data() + i, len);
      i += len;
    }
  }
}

std::string visible(std::string_view text, Visible how) {
  std::string out;
  show_visible(out, text, how);
  return out;
}

void visible_cp437(char* text, size_t n) {
  // One for one in this code and style; the scratch keeps its room between
  // calls (a report makes millions).
  static std::string scratch;
  scratch.clear();
  show_visible(scratch, std::string_view(text, n), {Visible::cp437, Visible::question});
  std::memcpy(text, scratch.data(), n);
}

int vsay(FILE* to, const char* fmt, va_list ap) {
  std::string out;
  va_list args;
  va_copy(args, ap);
  const char* p = fmt;
  while (*p) {
    const char* pct = std::strchr(p, '%');
    if (pct == nullptr) {
      out += p;
      break;
    }
    out.append(p, static_cast<size_t>(pct - p));
    p = pct + 1;
    convert(out, &p, &args);
  }
  va_end(args);
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), to) != out.size()) return -1;
  return static_cast<int>(out.size());
}

int say(FILE* to, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsay(to, fmt, ap);
  va_end(ap);
  return n;
}

}  // namespace platform
