// SPDX-License-Identifier: MIT
// Dates, edit pictures and numbers: parse and format with texts, patterns
// and values as the input gives them.
// Input: date text, date format, picture, number text, then 16 bytes of
// raw values, separated by kSeparator.
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/field/date.h"
#include "framework/field/picture.h"
#include "platform/os.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace {
platform::ScriptedOs os;  // today's date for empty dates
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  os.fixed_clock = true;
  // The tm fields count years from 1900 and months from 0, so the fixed day is 20 December 2026
  // and a run does not depend on the real date.
  os.clock.tm_year = 126;
  os.clock.tm_mon = 11;
  os.clock.tm_mday = 20;
  platform::install_os(&os);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qlogfuzz::split(data, size, 5);
  std::string text = parts[0].substr(0, 80), format = parts[1].substr(0, 40);
  std::string picture = parts[2].substr(0, 40), number = parts[3].substr(0, 60);
  uint8_t raw[16] = {};
  // A short last part leaves the remaining bytes zero; a longer one is cut at 16.
  std::memcpy(raw, parts[4].data(), parts[4].size() < sizeof raw ? parts[4].size() : sizeof raw);

  for (int order = 0; order < 3; ++order) {
    // parse_date takes a writable buffer, so each order starts from a fresh copy of the text.
    std::string copy = text;
    const char* d = field::parse_date(copy.data(), order);
    char date[7] = {};
    // At most six characters are taken, so the seventh byte stays zero and ends the string.
    std::memcpy(date, d, strnlen(d, 6));
    field::valid_date(date);
    field::format_date(date, format.c_str());
  }
  char stored[7] = {};
  std::memcpy(stored, raw, 6);
  field::valid_date(stored);
  field::format_date(stored, format.c_str());
  int32_t year, month, day;
  std::memcpy(&year, raw, 4);
  std::memcpy(&month, raw + 4, 4);
  std::memcpy(&day, raw + 8, 4);
  // The remainder keeps its sign, holding the year within -99999 to 99999; month and day go in
  // unbounded.
  field::weekday_of(year % 100000, month, day);

  int32_t l;
  int16_t s;
  double dv;
  std::memcpy(&l, raw, 4);
  std::memcpy(&s, raw + 4, 2);
  std::memcpy(&dv, raw + 8, 8);
  field::format_long(l, picture.c_str());
  field::format_long_floating(l, picture.c_str());
  field::format_short(s, picture.c_str());
  field::format_double(dv, picture.c_str());
  field::format_double(field::text_to_double(number.c_str()), picture.c_str());
  field::format_long(field::text_to_long(number.c_str()), picture.c_str());
  char out[64];
  // The length runs from 1 to 60, below the 64 bytes of out: a last byte of 255 gives 1 + 15 = 16.
  int len = 1 + raw[15] % 60;
  field::double_to_text(out, dv, len);
  field::long_to_text(out, l, len);
  field::short_to_text(out, s, len);
  return 0;
}
