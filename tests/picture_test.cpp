// SPDX-License-Identifier: MIT
#include "framework/field/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using field::format_double;
using field::format_long;
using field::format_long_floating;

// Checks how numbers become fixed-width text through a picture, and how numbers and edit text turn
// into each other. Tables of cases go through a formatter or converter and the text is compared
// character for character, so a padding blank counts as much as a digit. Whole numbers and reals
// share the picture letters but treat the decimal point differently, which is why they have
// separate tables.
struct LongCase {
  bool floating;
  int32_t value;
  const char* picture;
  const char* result;
};

TEST(Picture, WholeNumberExamples) {
  // A z blanks a leading zero and a 9 prints it. Digits fill the picture from the right whatever
  // its point: 12345 in zz,zz9.99 is 123.45. When places run out the first one shows ?: 2147483647
  // keeps eight digits, 47,483,647, and comes out as ?7,483,647.
  const LongCase cases[] = {
      {false, 1234567, "zz,zzz,zz9", " 1,234,567"},
      {false, 0, "zz,zzz,zz9", "         0"},
      {false, -1234, "zz,zzz,zz9", "    -1,234"},
      {false, 2147483647, "zz,zzz,zz9", "?7,483,647"},
      {false, 12345, "zz,zz9.99", "   123.45"},
      {false, 5, "zz,zz9.99", "     0.05"},
      {false, 12300, "zz,zz9.9z", "   123.0 "},
      {false, -45, "-zz,zz9", "    -45"},
      {false, 45, "+zz,zz9", "    +45"},
      {false, -45, "zz,zz9-", "    45-"},
      {false, 45, "zz,zz9-", "    45 "},
      {true, 1234, "$zz,zz9", " $1,234"},
      {false, 1234, "$zz,zz9", "$ 1,234"},
      {true, -1234, "(zz,zz9)", " (1,234)"},
      {true, 1234, "(zz,zz9)", "  1,234 "},
      // edge cases
      {false, 5, "9999", "0005"},
      {false, -5, "9999", "?005"},
      {false, 5, "9,999", "0,005"},
      {false, 12345, "zZ,ZZZ,ZZ9", "    12,345"},
      {false, -2147483647 - 1, "zz,zzz,zz9", "?7,483,648"},
      {false, -2147483647 - 1, "zzzz,zzz,zzz,zz9", "  -2,147,483,648"},
      {false, 7, "z9:99", " 0:07"},
      {false, 100, "z9.9z", " 1.0 "},
      {false, -5, "zz9.99-", "  0.05-"},
      {true, -1234, "$zz,zz9", "-$1,234"},
      {true, 12, "9999", "0012"},
      {false, 0, "", ""},
  };
  for (const auto& c : cases) {
    // 1234 in $zz,zz9 is "$ 1,234" from format_long, while the floating form moves the $ up to the
    // first digit.
    const char* got = c.floating ? format_long_floating(c.value, c.picture)
                                 : format_long(c.value, c.picture);
    EXPECT_STREQ(got, c.result) << c.value << " in " << c.picture;
    // The width is the picture's even on overflow or for an empty picture.
    EXPECT_EQ(strlen(got), strlen(c.picture));
  }
}

TEST(Picture, ShortWidensToLong) {
  // The sign and five digits with their comma need seven places; one place fewer puts ? over the 3
  // and loses the sign.
  EXPECT_STREQ(field::format_short(-32768, "zzz,zz9"), "-32,768");
  EXPECT_STREQ(field::format_short(-32768, "zz,zz9"), "?2,768");
  EXPECT_STREQ(field::format_short(300, "999"), "300");
}

struct DoubleCase {
  double value;
  const char* picture;
  const char* result;
};

TEST(Picture, RealNumberExamples) {
  // The value's own point lines up with the picture's here: 12300 in zz,zz9.9z is 12,300.00, where
  // format_long gives 123.0. Rounding carries into the whole part, so 9.9996 becomes 10.000.
  const DoubleCase cases[] = {
      {945, "9999", "0945"},
      {59, "999", "059"},
      {-5, "999", "?05"},
      {1500, "zz,ZZ9", " 1,500"},
      {14.2, "zz,zzz,zzz,zz9.999", "            14.200"},
      {-0.25, "zz9.99", " -0.25"},
      // edge cases
      {9.9996, "z9.999", "10.000"},
      {-0.0, "zz9.99", "  0.00"},
      {12300, "zz,zz9.9z", "12,300.00"},
      {-45, "zz,zz9-", "    45-"},
      {45, "zz,zz9-", "    45 "},
      {-1234, "(zz,zz9)", "? 1,234)"},   // brackets are literals here
      {static_cast<float>(14.025), "zz,zzz,zzz,zz9.999", "            14.025"},
      {2459, "9999", "2459"},
      {12345, "9999", "?345"},
      {1e300, "zz,zz9", "??????"},
  };
  for (const auto& c : cases) {
    const char* got = format_double(c.value, c.picture);
    EXPECT_STREQ(got, c.result) << c.value << " in " << c.picture;
    EXPECT_EQ(strlen(got), strlen(c.picture));
  }
}

TEST(Picture, EachFormatterKeepsItsOwnResult) {
  // Both results are fetched before either is checked: with one shared buffer the first would read
  // 002.
  const char* a = format_long(1, "999");
  const char* b = format_double(2, "999");
  EXPECT_STREQ(a, "001");
  EXPECT_STREQ(b, "002");
}

TEST(Picture, NumberToEditText) {
  struct Case {
    double value;
    // The most characters the text may have, without the terminator. Digits beyond it are cut, not
    // rounded, and no bare point is left at the end: 12.5 in 3 is 12.
    int len;
    const char* text;
  } cases[] = {
      {14.25, 18, "14.25"}, {1430, 4, "1430"},    {0, 4, "0"},     {1234.5678, 4, "1234"},
      {0.5, 3, "0.5"},      {12345.6, 4, "1234"}, {12.5, 3, "12"}, {-3.5, 6, "-3.5"},
      {static_cast<float>(14.025), 18, "14.025"},
  };
  for (const auto& c : cases) {
    char text[40];
    // Filled with x so that a missing terminator shows up as extra characters in the comparison.
    memset(text, 'x', sizeof text);
    field::double_to_text(text, c.value, c.len);
    EXPECT_STREQ(text, c.text) << c.value << " len " << c.len;
  }

  char text[16];
  field::long_to_text(text, 0, 10);
  EXPECT_STREQ(text, "0");
  // The lowest int32_t, written as a difference because 2147483648 does not fit an int. Its text
  // has 11 characters, so a length of 10 drops the last digit.
  field::long_to_text(text, -2147483647 - 1, 10);
  EXPECT_STREQ(text, "-214748364");
  field::short_to_text(text, -12, 5);
  EXPECT_STREQ(text, "-12");
}

TEST(Picture, EditTextToNumber) {
  // Reading stops at the first character that cannot belong to a plain decimal number, so 1e5 is 1
  // and 0x10 is 0.
  struct Case {
    const char* text;
    double real;
    int32_t whole;
  } cases[] = {
      {"14.025", 14.025, 14},  {"  -7.5x", -7.5, -7}, {"+42", 42, 42},  {"", 0, 0},
      {"abc", 0, 0},           {"1e5", 1, 1},         {"inf", 0, 0},    {"0x10", 0, 0},
      {".5", 0.5, 0},          {"99999999999", 99999999999.0, 2147483647},
      {"-99999999999", -99999999999.0, -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(field::text_to_double(c.text), c.real) << c.text;
    // The whole number drops the fraction towards zero (-7.5 gives -7) and stops at the int32_t
    // limits instead of wrapping.
    EXPECT_EQ(field::text_to_long(c.text), c.whole) << c.text;
  }
}

}  // namespace
