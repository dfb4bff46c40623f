// SPDX-License-Identifier: MIT
// Field checks by type code: what passes, how the text is rewritten, and the
// message shown on the message line for every refusal.
#include "framework/field/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/scenario.h"

namespace {

using platform::ks::Enter;

// Runs field::check_field over a table of type codes and texts, then the trimming and case
// functions on their own. Each table row gets a fresh scripted terminal, and a row that expects a
// refusal also queues a look at the message line and the Enter that answers it. The return value,
// the rewritten text, the message, the bell and the leftover keys are then compared with the row.
// All these functions change the caller's buffer in place, so each test works on a writable copy
// or array.
const char* const kLetters = "The only characters accepted are A - Z, a - z";
const char* const kLettersDigits = "The only characters accepted are A - Z, a - z, 0 - 9, . ";
const char* const kCallsign = "The only characters accepted are A - Z, a - z, 0 - 9, / ";
const char* const kDigits = "Valid Characters are 0 thru 9";
const char* const kSignDigits = "Valid Characters are -, 0 thru 9";
const char* const kOverflow = "Overflow ... Number Too Large";
const char* const kRealChar = "Unacceptable character in Real Number";
const char* const kRealNone = "Unacceptable Real Number";
const char* const kTwoMinus = "Invalid Real Number ... 2 minus signs";
const char* const kPositive = "Only a positive number accepted";
const char* const kNegative = "Only a negative number accepted";
const char* const kYesNo = "The only characters accepted are Y, y, N, n";

struct Case {
  const char* type;
  const char* input;
  // A refusal can still leave a rewritten text: " 1 2 " as "I" is refused but stored as "1 2", and
  // "1.5-" as "F+" is refused after it became "-1.5".
  const char* stored;   // the text after the check, passed or refused
  // Null also decides how the row is run: no key is queued and no bell is expected.
  const char* message;  // null: the text passes
};

// The integer limits are symmetric: "I" takes -32767 but reports overflow for -32768, and "L" does
// the same at 2147483647. A minus after a real number moves to the front, so "12.5-" becomes
// "-12.5" and meets the sign rule as a negative number. A lone "-" passes as "I" but not as "F",
// and an empty text passes as "I" but fails "I-", which also refuses 0. An unknown second letter
// changes nothing: "AX" acts like "A" and "YX" like "Y".
const Case kCases[] = {
    // any text
    {"AA", "", "", nullptr},
    {"AA", "a/1 !\xB3", "a/1 !\xB3", nullptr},
    // letters, digits, space, point, underscore
    {"AN", "Ab/1", "Ab/1", kLettersDigits},
    {"AN", "Ab_1 c.", "Ab_1 c.", nullptr},
    {"AN", "", "", nullptr},
    // call signs: letters, digits and "/", spaces around them dropped
    {"AC", "W1AW/P", "W1AW/P", nullptr},
    {"AC", " ve3/w1aw ", "ve3/w1aw", nullptr},
    {"AC", "", "", nullptr},
    {"AC", "W1 AW", "W1 AW", kCallsign},
    {"AC", "W1AW-7", "W1AW-7", kCallsign},
    {"AC", "K1_A.", "K1_A.", kCallsign},
    // letters and spaces only; tabs and bytes above 127 are not letters
    {"A", "abc def", "abc def", nullptr},
    {"A", "abc1", "abc1", kLetters},
    {"A", "a\tb", "a\tb", kLetters},
    {"A", "\x82t\xE9", "\x82t\xE9", kLetters},
    {"AX", "ab.", "ab.", kLetters},
    {"A", " ", " ", nullptr},
    // 16-bit whole numbers
    {"I", "  123  ", "123", nullptr},
    {"I", "32767", "32767", nullptr},
    {"I", "-32767", "-32767", nullptr},
    {"I", "32768", "32768", kOverflow},
    {"I", "-32768", "-32768", kOverflow},
    {"I", "99999999999", "99999999999", kOverflow},
    {"I", "12a", "12a", kSignDigits},
    {"I", " 1 2 ", "1 2", kSignDigits},
    {"I", "--1", "--1", kSignDigits},
    {"I", "   ", "", nullptr},
    {"I", "", "", nullptr},
    {"I", "-", "-", nullptr},
    {"I", "+7", "+7", nullptr},
    {"I+", "-5", "-5", kPositive},
    {"I+", "5a", "5a", kDigits},
    {"I+", "5", "5", nullptr},
    {"I-", "7", "7", kNegative},
    {"I-", "0", "0", kNegative},
    {"I-", "", "", kNegative},
    {"I-", "-7", "-7", nullptr},
    // 32-bit whole numbers
    {"L", "2147483647", "2147483647", nullptr},
    {"L", "-2147483647", "-2147483647", nullptr},
    {"L", "2147483648", "2147483648", kOverflow},
    {"L", "-2147483648", "-2147483648", kOverflow},
    {"L+", "x", "x", kDigits},
    {"L", "40000", "40000", nullptr},
    // real numbers
    {"F", "14.205", "14.205", nullptr},
    {"F", " .5 ", ".5", nullptr},
    {"F", "5.", "5.", nullptr},
    {"F", "-3", "-3", nullptr},
    {"F", "14.2.5", "14.2.5", kRealChar},
    {"F", "12-", "12-", kRealChar},
    {"F", "1e5", "1e5", kRealChar},
    {"F", "1.5x", "1.5x", kRealChar},
    {"F", "1.5--", "1.5--", kRealChar},
    {"F", ".", ".", kRealNone},
    {"F", "-", "-", kRealNone},
    {"F", "", "", kRealNone},
    {"F", "-.-", "-.-", kRealNone},
    {"F", "-12.5-", "-12.5-", kTwoMinus},
    {"F", "12.5-", "-12.5", nullptr},
    {"F", "12.-", "-12.", nullptr},
    {"F", "+12.5-", "-+12.5", nullptr},
    {"F+", "-1", "-1", kPositive},
    {"F+", "1.5-", "-1.5", kPositive},
    {"F+", "1.5", "1.5", nullptr},
    {"F-", "7", "7", kNegative},
    {"F-", "+7", "+7", kNegative},
    {"F-", "7.-", "-7.", nullptr},
    // yes or no, with and without a default
    {"Y", "", "", kYesNo},
    {"Y", "yes", "Y", nullptr},
    {"Y", "n", "N", nullptr},
    {"Y", "No way", "N", nullptr},
    {"Y", " y", " ", kYesNo},
    {"Y", "x", "x", kYesNo},
    {"YN", "", "N", nullptr},
    {"YY", "", "Y", nullptr},
    {"YN", "y", "Y", nullptr},
    {"YX", "", "", kYesNo},
    // classes without a check
    {"X", "any $ text", "any $ text", nullptr},
    {"D", "", "", nullptr},
    {"", "12a", "12a", nullptr},
};

// The terminal is read as 64 cells, trailing blanks included, so the expected message is filled up
// to the same width before the comparison.
std::string padded(const char* message) {
  std::string s(message);
  s.resize(64, ' ');
  return s;
}

TEST(CheckField, ClassesModifiersMessagesAndRewrites) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("type '") + c.type + "' text '" + c.input + "'");
    // Built inside the loop, so bells and queued keys of one row cannot count for the next.
    qlogtest::Scenario sc;
    std::string shown;
    if (c.message != nullptr) {
      // Queued ahead of Enter, so the line is copied before the key that answers the message is
      // delivered.
      sc.term.then([&] { shown = sc.term.text(23, 1, 64); });
      sc.term.key(Enter);
    }
    char text[80];
    std::snprintf(text, sizeof text, "%s", c.input);
    // Neither 0 nor 1, so a check that never ran fails for both kinds of row.
    int ok = -1;
    sc.run([&] { ok = field::check_field(text, c.type); });
    EXPECT_EQ(ok, c.message == nullptr ? 1 : 0);
    EXPECT_STREQ(text, c.stored);
    if (c.message != nullptr) {
      EXPECT_EQ(shown, padded(c.message));
      EXPECT_EQ(sc.term.bells, 1);
    } else {
      EXPECT_EQ(sc.term.bells, 0);
    }
    // For a refused row this shows that the check waited for its Enter and took it.
    EXPECT_EQ(sc.term.keys_left(), 0u);
  }
}

// The yes/no rule writes a terminator after the first character even of an
// empty text: a buffer of exactly length + 1 bytes must be enough.
TEST(CheckField, YesNoDefaultFitsTheBuffer) {
  qlogtest::Scenario sc;
  // Zeroed, this is the empty text with room for "N" and its terminator. The exact heap size lets
  // a memory checker notice a write past the second byte.
  char* text = new char[2]{};
  EXPECT_EQ(field::check_field(text, "YN"), 1);
  EXPECT_STREQ(text, "N");
  delete[] text;
}

// Bit 1 trims the left, bit 2 the right and bit 4 makes capitals, so 7 turns "  ab cd  " into "AB
// CD" while 8 changes nothing. Only spaces are trimmed: "\tab \t" keeps its tabs under mode 3, and
// the space before the last tab with them.
TEST(TrimText, ModeBitsApplyInOrder) {
  struct {
    int mode;
    const char* in;
    const char* out;
  } cases[] = {
      {7, "  ab cd  ", "AB CD"},  {1, "  ab cd  ", "ab cd  "}, {2, "  ab cd  ", "  ab cd"},
      {3, "  ab cd  ", "ab cd"},  {4, "  ab cd  ", "  AB CD  "}, {8, "  ab cd  ", "  ab cd  "},
      {0, " x ", " x "},          {3, "\tab \t", "\tab \t"},     {3, "    ", ""},
      {7, "", ""},                {4, "\xE4z\x84", "\xE4Z\x84"},
  };
  for (const auto& c : cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", c.in);
    EXPECT_STREQ(field::trim_text(text, c.mode), c.out) << "mode " << c.mode << " '" << c.in << "'";
  }
}

TEST(TrimText, SingleStepsWorkInPlace) {
  char a[] = "  Mixed Case 9  ";
  // The returned pointer is the buffer's start, so the text moves down over the leading spaces
  // instead of the result pointing past them.
  EXPECT_EQ(field::trim_left(a), a);
  EXPECT_STREQ(a, "Mixed Case 9  ");
  EXPECT_STREQ(field::trim_right(a), "Mixed Case 9");
  EXPECT_STREQ(field::upper_text(a), "MIXED CASE 9");
  EXPECT_STREQ(field::lower_text(a), "mixed case 9");
  // "@" and "[" stand just outside A-Z in ASCII, "`" and "{" just outside a-z, so a range that is
  // one too wide shows here.
  char b[] = "\xC4\x8E[`{@";  // only A-Z and a-z change case
  EXPECT_STREQ(field::upper_text(b), "\xC4\x8E[`{@");
  EXPECT_STREQ(field::lower_text(b), "\xC4\x8E[`{@");
}

}  // namespace
