// SPDX-License-Identifier: MIT
#include "framework/field/check.h"

#include <cstdint>
#include <cstring>

#include "framework/data/datafile.h"

namespace field {

namespace {

// Character classes of the 7-bit set only; bytes 128 and up are never letters.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The fixed "%s" keeps a percent sign in a message from being read as a format. Returning 0 lets a
// check show its message and fail in one statement.
int refuse(const char* message) {
  data::show_message("%s", message);
  return 0;
}

// The sign rule of the numeric classes.
int sign_rule(bool minus, char modifier) {
  // The sign typed decides, not the value: "-0" counts as negative, and a plain "0" is refused
  // under the '-' modifier.
  if (modifier == '+' && minus) return refuse("Only a positive number accepted");
  if (modifier == '-' && !minus) return refuse("Only a negative number accepted");
  return 1;
}

// Reads the text without trimming or changing it. Spaces pass anywhere, and an empty text is
// accepted.
int check_letters(const char* text, char modifier) {
  bool with_digits = modifier == 'N';
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (is_letter(c) || c == ' ') continue;
    if (with_digits && (is_digit(c) || c == '.' || c == '_')) continue;
    return refuse(with_digits ? "The only characters accepted are A - Z, a - z, 0 - 9, . "
                              : "The only characters accepted are A - Z, a - z");
  }
  return 1;
}

// Call signs: portable ones too (W1AW/P, VE3/W1AW). Spaces around the call
// are dropped, so that searches by the call sign find it.
int check_callsign(char* text) {
  // Mode 3 is 1 + 2, both ends. The trimmed text stays with the caller even when a character is
  // refused below.
  trim_text(text, 3);
  for (const char* p = text; *p; ++p)
    if (!is_letter(*p) && !is_digit(*p) && *p != '/')
      return refuse("The only characters accepted are A - Z, a - z, 0 - 9, / ");
  return 1;
}

// The text itself is the result; value is built only to test the range. The limit applies to the
// digits whatever the sign, so with 32767 a typed -32768 is refused too.
int check_whole(char* text, char modifier, int32_t limit) {
  trim_text(text, 3);
  const char* p = text;
  bool minus = false;
  if (*p == '+' || *p == '-') minus = *p++ == '-';
  int32_t value = 0;
  for (; *p; ++p) {
    if (!is_digit(*p))
      return refuse(modifier == '+' ? "Valid Characters are 0 thru 9"
                                    : "Valid Characters are -, 0 thru 9");
    int32_t d = *p - '0';
    // Tested before multiplying, so value never exceeds limit or overflows. With limit 32767 and
    // value 3276, a 7 gives 32760 / 10 = 3276 and passes, while an 8 gives 32759 / 10 = 3275 and
    // is refused.
    if (value > (limit - d) / 10) return refuse("Overflow ... Number Too Large");
    value = value * 10 + d;
  }
  return sign_rule(minus, modifier);
}

int check_real(char* text, char modifier) {
  trim_text(text, 3);
  char* p = text;
  bool leading_minus = false;
  if (*p == '+' || *p == '-') leading_minus = *p++ == '-';
  bool digits = false;
  for (; is_digit(*p); ++p) digits = true;
  if (*p != '\0') {
    if (*p != '.') return refuse("Unacceptable character in Real Number");
    ++p;
    for (; is_digit(*p); ++p) digits = true;
  }
  // One flag serves both sides of the point: "5." and ".5" pass, a lone "." or an empty text does
  // not.
  if (!digits) return refuse("Unacceptable Real Number");
  bool trailing_minus = false;
  if (*p == '-') {
    trailing_minus = true;
    ++p;
  }
  if (*p != '\0') return refuse("Unacceptable character in Real Number");
  if (leading_minus && trailing_minus) return refuse("Invalid Real Number ... 2 minus signs");
  if (trailing_minus) {
    // 12.5- is stored as -12.5: same length, the sign moves to the front.
    size_t n = std::strlen(text);
    // The ranges overlap, hence memmove. Moving n - 1 characters overwrites the trailing minus and
    // leaves the terminator where it was.
    std::memmove(text + 1, text, n - 1);
    text[0] = '-';
  }
  return sign_rule(leading_minus || trailing_minus, modifier);
}

int check_yes_no(char* text, char modifier) {
  if (text[0] != '\0') {
    // Only the first character counts: "Yes" becomes "Y". The cut remains even if that character
    // is then refused.
    text[1] = '\0';
    char c = text[0];
    if (c == 'Y' || c == 'y' || c == 'N' || c == 'n') {
      upper_text(text);
      return 1;
    }
  } else if (modifier == 'Y' || modifier == 'N') {
    // An empty answer takes the modifier as its default; without one it is refused.
    text[0] = modifier;
    text[1] = '\0';
    return 1;
  }
  return refuse("The only characters accepted are Y, y, N, n");
}

}  // namespace

int check_field(char* text, const char* type_code) {
  char cls = type_code[0];
  // The modifier is read only after a class letter, so an empty type code is not read past its
  // end.
  char modifier = cls != '\0' ? type_code[1] : '\0';
  switch (cls) {
    case 'A':
      if (modifier == 'A') return 1;
      return modifier == 'C' ? check_callsign(text) : check_letters(text, modifier);
    case 'I': return check_whole(text, modifier, 32767);
    case 'L': return check_whole(text, modifier, 2147483647);
    case 'F': return check_real(text, modifier);
    case 'Y': return check_yes_no(text, modifier);
    // A class not listed here accepts the text unchecked and unchanged.
    default: return 1;
  }
}

// The mode bits combine, so 7 trims both ends and then upper-cases.
char* trim_text(char* text, int mode) {
  if (mode & 1) trim_left(text);
  if (mode & 2) trim_right(text);
  if (mode & 4) upper_text(text);
  return text;
}

char* trim_left(char* text) {
  size_t skip = 0;
  while (text[skip] == ' ') ++skip;
  // The + 1 moves the terminator along with the text; a text of spaces only becomes empty.
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return text;
}

char* trim_right(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return text;
}

char* upper_text(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

char* lower_text(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return text;
}

}  // namespace field
