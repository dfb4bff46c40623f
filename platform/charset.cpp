// SPDX-License-Identifier: MIT
#include "platform/charset.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Code page 437 in Unicode, all 256 codes (0 shows as a space).
const uint16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII stand-ins for 80h..FFh where no line-drawing part fits.
const char kAscii[129] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "################"
    "################"
    "################"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";

// ASCII stand-ins for letters code page 437 lacks: U+00C0..U+017F.
const char kLatinPlain[] =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof kLatinPlain == 0x180 - 0xC0 + 1);

}  // namespace

// The letter table is indexed from U+00C0: U+010D gives 77, which holds 'c'. Other characters go
// through the switch, and 0 tells the caller to choose its own replacement.
char cp437_plain(uint32_t u) {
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

uint32_t cp437_unicode(uint8_t b) { return kCp437[b]; }

// Searches just the upper half of the table, so U+00E9 gives 0x82, while pictures that share codes
// with control characters, such as U+263A, give -1. ASCII is refused because callers handle it
// themselves.
int cp437_from_unicode(uint32_t u) {
  if (u < 0x80) return -1;
  for (int b = 0x80; b < 0x100; ++b)
    if (kCp437[b] == u) return b;
  return -1;
}

// Upper codes use kAscii, so 0x82 becomes 'e'. Of the codes below 0x20 the arrows and bullets have
// a likeness; the others, and 0x7F, become '*'.
char cp437_ascii(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return static_cast<char>(b);
  if (b >= 0x80) return kAscii[b - 0x80];
  switch (b) {
    case 0x00: return ' ';
    case 0x10: case 0x1A: return '>';
    case 0x11: case 0x1B: return '<';
    case 0x18: case 0x1E: return '^';
    case 0x19: case 0x1F: return 'v';
    case 0x07: case 0x09: return 'o';
    default: return '*';
  }
}

// u may have been changed even when 0 is returned, so it counts only with a nonzero length. The
// bytes E2 82 AC build up 0x2, 0x82 and 0x20AC.
size_t utf8_char(const unsigned char* p, size_t n, uint32_t& u) {
  unsigned char c = p[0];
  size_t len;
  if (c < 0x80) {
    u = c;
    return 1;
  }
  // C0 and C1 could only begin an overlong form of an ASCII character, and leads above F4 would
  // pass U+10FFFF, so neither is accepted.
  if (c >= 0xC2 && c <= 0xDF) len = 2, u = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, u = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, u = c & 0x07;
  else return 0;
  // The character is cut short by the end of the text; the loop must not read past it.
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    u = (u << 6) | (p[i] & 0x3F);
  }
  // Refuses values that a shorter form could hold, surrogates, and values past U+10FFFF. Two-byte
  // forms need no such test because their leads start at C2.
  if ((len == 3 && u < 0x800) || (len == 4 && (u < 0x10000 || u > 0x10FFFF)) ||
      (u >= 0xD800 && u <= 0xDFFF))
    return 0;
  return len;
}

// An empty text is valid.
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

size_t utf8_span(const unsigned char* p, size_t n, size_t chars) {
  size_t i = 0;
  for (size_t c = 0; c < chars; ++c) {
    // The text ran out before the wanted count. Asking for 0 characters gives 0 even for an empty
    // text.
    if (i >= n) return SIZE_MAX;
    uint32_t u;
    size_t len = utf8_char(p + i, n - i, u);
    // A bad byte moves on by one, so the loop always advances: for 'a', E9, 'b' two characters
    // span two bytes.
    i += len ? len : 1;
  }
  return i;
}

// Three bytes are the longest form written, which is why u must be below U+10000. U+00E9 becomes
// C3 A9 and U+2502 becomes E2 94 82.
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

void cp437_to_utf8(const char* text, size_t width, std::string& out) {
  out.clear();
  // Stops at a zero byte or at width, so a full field needs no terminator. text must not lie in
  // out, which has been cleared by now.
  size_t n = strnlen(text, width);
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F)
      out += static_cast<char>(b);
    else
      put_utf8(out, cp437_unicode(b));
  }
}

// Writes no terminator: a text shorter than width ends by the zeros the caller put in dst, and one
// that fills it has none.
Cp437Text utf8_to_cp437(const std::string& v, char* dst, size_t width) {
  Cp437Text r;
  // Decided for the whole text: a single malformed sequence makes each byte count as one Latin-1
  // character, even where others would decode. Past this point utf8_char cannot return 0.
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
      // i already points past the '\r', so a following '\n' is skipped and the pair gives one
      // space.
      if (u == '\r' && i < n && p[i] == '\n') ++i;
      c = ' ';
    } else if (u < 0x80) {
      c = static_cast<char>(u);
    } else {
      int b = cp437_from_unicode(u);
      if (b >= 0) {
        c = static_cast<char>(b);
      } else {
        c = cp437_plain(u);
        if (!c) c = '?';
        r.replaced = true;
      }
    }
    // Tested only when another character is waiting, so with width 3 "abc" fits exactly and "abcd"
    // sets cut.
    if (out == width) {
      r.cut = true;
      break;
    }
    dst[out++] = c;
  }
  return r;
}

}  // namespace platform
