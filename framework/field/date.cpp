// SPDX-License-Identifier: MIT
#include "framework/field/date.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/os.h"
#include "platform/state_reset.h"

namespace field {

namespace {

const char* const kMonthAbbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthName[12] = {"January", "February", "March",     "April",
                                    "May",     "June",     "July",      "August",
                                    "September", "October", "November", "December"};
// The eighth entry matches the 7 that weekday_of returns for a year or month it cannot place.
const char* const kDayAbbr[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "???"};
const char* const kDayName[8] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                                 "Thursday", "Friday", "Saturday", "???"};
// Lower case, because parse_date lowers the typed letters before comparing.
const char* const kMonthRead[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
// February in a common year; month_length supplies the 29.
const int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int kResult = 128;

// The buffers behind the pointers that format_date and parse_date return. Each call overwrites the
// previous result of the same function, so a caller that needs two at once must copy the first.
struct DateState {
  char format_result[kResult] = {};
  char parse_result[16] = {};
};

DateState& dates() {
  // The comma expression registers the reset once, while the static is first initialized. The
  // reset assigns into the same object, so pointers already handed out stay valid but their text
  // is emptied.
  static DateState s = (platform::hook_reset([] { dates() = DateState{}; }), DateState{});
  return s;
}

// The century, then the stored bytes as they are: one-to-one, so that only
// equal dates compare equal, whatever stands in the field.
void date_order_form(const char* date, unsigned char out[8]) {
  // Zero-filled, so a date that ends early still gives eight defined bytes to compare.
  unsigned char raw[6] = {};
  for (int i = 0; i < 6 && date[i] != 0; ++i) raw[i] = static_cast<unsigned char>(date[i]);
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  // "250101" becomes "20250101" and "991231" becomes "19991231", so byte order is calendar order
  // across the century. A year that is not two digits falls under "19".
  bool next = digit(raw[0]) && digit(raw[1]) && full_year((raw[0] - '0') * 10 + raw[1] - '0') >= 2000;
  out[0] = next ? '2' : '1';
  out[1] = next ? '0' : '9';
  std::memcpy(out + 2, raw, 6);
}

// Days from 1 January 1970 to the first of the month (proleptic Gregorian).
long days_to_month(long y, int m) {
  // The year is counted from March, which puts the leap day at its end; January and February
  // belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years as well, so yoe stays within 0..399.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A cycle of 400 years has 146097 days; the last constant moves day 0 to 1 January 1970. For
  // January 1970, y is 1969, era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Appends to a buffer that must hold kResult bytes. Text beyond kResult - 1 characters is dropped,
// and the result is terminated after each add.
struct Builder {
  char* out;
  int n = 0;
  void add(const char* s) {
    while (*s && n < kResult - 1) out[n++] = *s++;
    out[n] = 0;
  }
  void add_char(char c) {
    char s[2] = {c, 0};
    add(s);
  }
  void add_2(int v) {
    char s[8];
    v %= 100;
    if (v < 0) {
      snprintf(s, sizeof s, "%02d", v);
    } else {
      // Two digits by hand: a report formats a date for every contact.
      s[0] = static_cast<char>('0' + v / 10);
      s[1] = static_cast<char>('0' + v % 10);
      s[2] = 0;
    }
    add(s);
  }
};

// 11, 12 and 13 fall through to "th".
const char* day_suffix(int d) {
  if (d == 1 || d == 21 || d == 31) return "st";
  if (d == 2 || d == 22) return "nd";
  if (d == 3 || d == 23) return "rd";
  return "th";
}

int current_yy() {
  struct tm now {};
  platform::os().local_time(&now);
  return (now.tm_year + 1900) % 100;
}

}  // namespace

// The result buffer is emptied before date is read, so neither argument may point to an earlier
// result of this function.
const char* format_date(const char* date, const char* format) {
  char* out = dates().format_result;
  Builder b{out};
  out[0] = 0;
  int day, month, yy, weekday = -1, hour = 0, minute = 0;
  bool today = !date || date[0] == 0;
  if (today) {
    struct tm now {};
    platform::os().local_time(&now);
    day = now.tm_mday;
    month = now.tm_mon + 1;
    yy = (now.tm_year + 1900) % 100;
    weekday = now.tm_wday;
    hour = now.tm_hour;
    minute = now.tm_min;
  } else {
    // A space reads as "0"; any other non-digit ends the date.
    char digits[7] = {};
    for (int i = 0; i < 6; ++i) {
      char c = date[i];
      if (c == ' ') c = '0';
      // The digits gathered so far are returned unformatted: "2503" gives "2503".
      if (c < '0' || c > '9') {
        b.add(digits);
        return out;
      }
      digits[i] = c;
    }
    yy = (digits[0] - '0') * 10 + digits[1] - '0';
    month = (digits[2] - '0') * 10 + digits[3] - '0';
    day = (digits[4] - '0') * 10 + digits[5] - '0';
    // Only the range 1..31 is tested, not the length of the month; valid_date does that.
    if (day < 1 || day > 31 || month < 1 || month > 12) {
      b.add(digits);
      return out;
    }
  }
  // A stored date has no time of day, so with one HH and NN are copied as ordinary letters.
  const char* patterns = today ? "DTMYWHN" : "DTMYW";

  for (const char* p = format ? format : ""; *p;) {
    char c = *p;
    // A pattern needs its letter at least twice; a single one is literal text.
    if (!strchr(patterns, c) || p[1] != c) {
      b.add_char(c);
      ++p;
      continue;
    }
    int run = 1;
    while (p[run] == c) ++run;
    switch (c) {
      // D, T, H and N take two letters at a time, so "DDTT" gives "14th" and "DDDD" gives the day
      // twice. M, Y and W take the whole run.
      case 'D': b.add_2(day); run = 2; break;
      case 'T': b.add(day_suffix(day)); run = 2; break;
      case 'H': b.add_2(hour); run = 2; break;
      case 'N': b.add_2(minute); run = 2; break;
      case 'M':
        // MM is the number, three to eight letters give the abbreviation, nine or more the full
        // name. W follows the same lengths.
        if (run == 2)
          b.add_2(month);
        else
          b.add(run >= 9 ? kMonthName[month - 1] : kMonthAbbr[month - 1]);
        break;
      case 'Y':
        // For yy 25, full_year gives 2025, so 20 is written here and 25 below.
        if (run >= 4) b.add_2(full_year(yy) / 100);
        b.add_2(yy);
        break;
      case 'W': {
        // Worked out only when a W pattern asks for it; today's weekday came with the clock.
        if (weekday < 0) weekday = weekday_of(yy, month, day);
        if (run == 2)
          b.add_2(weekday);
        else
          b.add(run >= 9 ? kDayName[weekday] : kDayAbbr[weekday]);
        break;
      }
    }
    p += run;
  }
  return out;
}

// The result is either the static buffer or the caller's own pointer, null included. Getting text
// back means that no date was recognized.
const char* parse_date(char* text, int order) {
  if (!text) return text;
  char* out = dates().parse_result;
  char work[kResult];
  if (text[0] == 0) {
    // Nothing typed: today. The caller's text is left alone (its size is
    // not known here).
    struct tm now {};
    platform::os().local_time(&now);
    snprintf(out, sizeof dates().parse_result, "%02d%02d%02d", (now.tm_year + 1900) % 100,
             (now.tm_mon + 1) % 100, now.tm_mday % 100);
    return out;
  }
  if (order < 0 || order > 2) return text;
  snprintf(work, sizeof work, "%s", text);

  const char* s = work;
  int day = 0, month = 0, yy = 0;
  bool year_missing = false, year_single_zero = false;

  auto read_day = [&] {
    while (*s && !isdigit(static_cast<unsigned char>(*s))) ++s;
    day = 0;
    // At most two digits, so dates typed without separators split: "03142025" in order 1 reads as
    // 03, 14 and 2025 and gives "250314".
    for (int i = 0; i < 2 && isdigit(static_cast<unsigned char>(*s)); ++i) day = day * 10 + (*s++ - '0');
  };
  auto read_month = [&] {
    month = 0;
    while (*s) {
      unsigned char c = static_cast<unsigned char>(*s);
      if (isdigit(c)) {
        for (int i = 0; i < 2 && isdigit(static_cast<unsigned char>(*s)); ++i)
          month = month * 10 + (*s++ - '0');
        return;
      }
      if (!isalpha(c)) {
        ++s;
        continue;
      }
      // A run of letters: the first three-letter month name in it.
      while (isalpha(static_cast<unsigned char>(*s))) {
        // Tries each position in the run. In "14march25" the "mar" matches, and the remaining "ch"
        // is skipped by the reader that follows.
        if (isalpha(static_cast<unsigned char>(s[1])) && isalpha(static_cast<unsigned char>(s[2]))) {
          char three[4] = {static_cast<char>(tolower(static_cast<unsigned char>(s[0]))),
                           static_cast<char>(tolower(static_cast<unsigned char>(s[1]))),
                           static_cast<char>(tolower(static_cast<unsigned char>(s[2]))), 0};
          for (int m = 0; m < 12; ++m) {
            if (strcmp(three, kMonthRead[m]) == 0) {
              month = m + 1;
              s += 3;
              return;
            }
          }
        }
        ++s;
      }
    }
  };
  auto read_year = [&] {
    while (*s && !isdigit(static_cast<unsigned char>(*s))) ++s;
    if (!*s) {
      year_missing = true;
      return;
    }
    long v = 0;
    int ndigits = 0;
    while (isdigit(static_cast<unsigned char>(*s))) {
      // Stops growing past 9999, so a long run cannot overflow v, yet its digits are still
      // consumed. Such a run then counts as a missing year.
      if (v <= 9999) v = v * 10 + (*s - '0');
      ++ndigits;
      ++s;
    }
    if (v > 9999) {
      year_missing = true;
      return;
    }
    year_single_zero = ndigits == 1 && v == 0;
    // The typed century is dropped: 1999 and 99 both give 99.
    yy = static_cast<int>(v % 100);
  };

  // The readers share s, each starting where the last one stopped, so the call order is the field
  // order.
  switch (order) {
    case 0: read_year(); read_month(); read_day(); break;
    case 1: read_month(); read_day(); read_year(); break;
    case 2: read_day(); read_month(); read_year(); break;
  }
  // Only a year left out (or typed as a lone 0) means this year; 00 is 2000.
  if (year_missing || year_single_zero) yy = current_yy();

  if (day < 1 || day > 31 || month < 1 || month > 12) return text;
  snprintf(out, sizeof dates().parse_result, "%02d%02d%02d", yy, month, day);
  return out;
}

int compare_dates(const char* a, const char* b) {
  unsigned char x[8], y[8];
  date_order_form(a, x);
  date_order_form(b, y);
  int c = std::memcmp(x, y, sizeof x);
  // memcmp promises only a sign; this brings it to -1, 0 or 1.
  return c < 0 ? -1 : c > 0;
}

// Stops at the first non-digit, so a short text is not read past its zero byte. Bytes after the
// sixth are ignored.
int valid_date(const char* date) {
  if (!date) return 0;
  for (int i = 0; i < 6; ++i)
    if (date[i] < '0' || date[i] > '9') return 0;
  int yy = (date[0] - '0') * 10 + date[1] - '0';
  int month = (date[2] - '0') * 10 + date[3] - '0';
  int day = (date[4] - '0') * 10 + date[5] - '0';
  if (month < 1 || month > 12) return 0;
  return day >= 1 && day <= month_length(month, yy) ? 1 : 0;
}

long day_number(const char* date) {
  // Checked first, because the arithmetic below relies on six digits and a real month. The
  // earliest date, "700101", gives 0, so -1 cannot be mistaken for a day.
  if (!valid_date(date)) return -1;
  auto two = [&](int at) { return (date[at] - '0') * 10 + (date[at + 1] - '0'); };
  return days_to_month(full_year(two(0)), two(2)) + two(4) - 1;
}

// 70..99 are 1970..1999, 00..69 2000..2069.
int full_year(int yy) { return yy < 70 ? 2000 + yy : 1900 + yy; }

// Every fourth year is a leap year throughout 1970..2069 (2000 included).
int month_length(int month, int year) {
  // Works for two-digit years too, since 1900 and 2000 are both multiples of 4. The month must be
  // 1..12, as it indexes the table.
  if (month == 2 && year % 4 == 0) return 29;
  return kDaysIn[month - 1];
}

int weekday_of(int year, int month, int day) {
  // Two-digit years 70..99 are the 1900s, 00..69 the 2000s; a longer year is
  // taken as it is, back to the first Gregorian year.
  long y = year >= 0 && year <= 99 ? full_year(year) : year;
  if (y < 1583 || month < 1 || month > 12) return 7;
  long days = days_to_month(y, month) + day - 1;   // 0 is Thursday 1 Jan 1970
  // Day 0 gives 4, Thursday. Before 1970 the remainder can be negative: day -5 gives -1, which the
  // next line turns into 6, Saturday.
  long w = (days + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

}  // namespace field
