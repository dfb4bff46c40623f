// SPDX-License-Identifier: MIT
#include "framework/field/date.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace {

// Sunday 20 December 2026, 14:05 local time.
class Dates : public ::testing::Test {
 protected:
  // The fixture pins the clock, so defaulted years, "today" and "now" have known answers in the
  // tests below.
  void SetUp() override {
    os_.fixed_clock = true;
    os_.clock = {};
    // struct tm counts years from 1900 and months from 0, so 126 and 11 stand for December 2026.
    os_.clock.tm_year = 126;
    os_.clock.tm_mon = 11;
    os_.clock.tm_mday = 20;
    // Set by hand to agree with the date: change the day and this must change too, since
    // EmptyDateIsNow expects "Sunday".
    os_.clock.tm_wday = 0;
    os_.clock.tm_hour = 14;
    os_.clock.tm_min = 5;
    platform::install_os(&os_);
  }
  // os_ is a member of the fixture, so its pointer has to be taken out before the fixture is
  // destroyed.
  void TearDown() override { platform::install_os(nullptr); }
  platform::ScriptedOs os_;
};

// Surplus letters differ by code: "DDD" gives "25D", but "YYY" gives "89" and "WWWW" gives "Sat".
// Single and lower-case letters are copied, and HH:NN stays as it is when a stored date is given.
// A month or day out of range brings the stored text back.
TEST_F(Dates, FormatsStoredDates) {
  struct Case {
    const char* date;
    const char* format;
    const char* result;
  } cases[] = {
      {"891225", "MM/DD/YY", "12/25/89"},
      {"891225", "MMMMMMMMM DDTT, YYYY", "December 25th, 1989"},
      {"891225", "WWW", "Mon"},
      {"891225", "WW", "01"},
      {"891225", "MMM-YYY", "Dec-89"},
      {"891225", "DDD", "25D"},
      {"891225", "D/M/Y mm/dd", "D/M/Y mm/dd"},
      {"891225", "HH:NN", "HH:NN"},
      {"890101", "WWWWWWWWW", "Sunday"},
      {"000000", "MM/DD/YY", "000000"},
      {"8912AB", "MM/DD/YY", "8912"},
      {"891232", "MM/DD/YY", "891232"},
      {"891301", "MM/DD/YY", "891301"},
      {"89 225", "MM/DD/YY", "02/25/89"},
      {"890231", "MM/DD/YY", "02/31/89"},   // the month's length plays no part
      // two-digit years below 70 are this century
      {"260315", "DD.MM.YYYY", "15.03.2026"},
      {"000101", "YYYYY WWWW", "2000 Sat"},
      {"650101", "WWWWWWWWW", "Thursday"},
      {"691231", "WWW", "Tue"},
      {"700101", "WWWWWWWWW YYYY", "Thursday 1970"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(field::format_date(c.date, c.format), c.result) << c.date << " " << c.format;
}

TEST_F(Dates, DaySuffixes) {
  // Indexed by day, with an unused entry 0. The 11th to 13th take "th", while 21, 22, 23 and 31
  // follow their last digit.
  const char* want[32] = {"",   "st", "nd", "rd", "th", "th", "th", "th", "th", "th", "th",
                          "th", "th", "th", "th", "th", "th", "th", "th", "th", "th", "st",
                          "nd", "rd", "th", "th", "th", "th", "th", "th", "th", "st"};
  for (int d = 1; d <= 31; ++d) {
    // Six digits and the terminator; %02d keeps day 3 as "890103".
    char date[7];
    snprintf(date, sizeof date, "8901%02d", d);
    EXPECT_STREQ(field::format_date(date, "TT"), want[d]) << d;
  }
}

// A null pointer and an empty string both mean the current moment, and here HH:NN is filled in, as
// 14:05.
TEST_F(Dates, EmptyDateIsNow) {
  EXPECT_STREQ(field::format_date(nullptr, "MM/DD/YY HH:NN"), "12/20/26 14:05");
  char empty[7] = {};
  EXPECT_STREQ(field::format_date(empty, "WWWWWWWWW DDTT MMMMMMMMM YYYY"),
               "Sunday 20th December 2026");
}

// A missing year, or a lone 0, becomes the clock's 2026, while "00" is 2000. The day is only held
// to 31, so 2/29/89 is accepted.
TEST_F(Dates, ParsesTypedDates) {
  struct Case {
    const char* text;
    // 0 reads year first, 1 month first, 2 day first; 3 reads nothing, even from 25/12/89.
    int order;
    const char* stored;   // null: the text comes back unchanged
  } cases[] = {
      {"12/25/89", 1, "891225"},
      {"12-25-1989", 1, "891225"},
      {"Dec 25 89", 1, "891225"},
      {"december 25, 1989", 1, "891225"},
      {"12 25 89", 1, "891225"},
      {"DECEMBER25", 1, "261225"},
      {"12/25", 1, "261225"},
      {"2/29/88", 1, "880229"},
      {"2/29/89", 1, "890229"},
      {"13/01/89", 1, nullptr},
      {"0/5/89", 1, nullptr},
      {"1/32/89", 1, nullptr},
      {"1/5/0", 1, "260105"},
      {"1/5", 1, "260105"},
      {"1/5/7", 1, "070105"},
      {"1/5/00", 1, "000105"},
      {"1/5/2000", 1, "000105"},
      {"1/5/2026", 1, "260105"},
      {"1/5/123456", 1, "260105"},   // a year past 9999 is no year
      {"xmasjan 5", 1, "260105"},
      {"89/12/25", 0, "891225"},
      {"1989 dec 25", 0, "891225"},
      {"25/12/89", 2, "891225"},
      {"5 JAN 89", 2, "890105"},
      {"25/12/89", 3, nullptr},
      {"soon", 1, nullptr},
  };
  for (const auto& c : cases) {
    char text[32];
    snprintf(text, sizeof text, "%s", c.text);
    const char* got = field::parse_date(text, c.order);
    if (c.stored) {
      EXPECT_STREQ(got, c.stored) << c.text;
    } else {
      // Compares addresses: a refused text must come back as the caller's own buffer, and the next
      // check shows its contents unaltered.
      EXPECT_EQ(got, text) << c.text;
      EXPECT_STREQ(got, c.text);
    }
  }
}

TEST_F(Dates, EmptyTextIsToday) {
  char text[1] = {};
  EXPECT_STREQ(field::parse_date(text, 1), "261220");
  EXPECT_STREQ(field::parse_date(text, 2), "261220");
}

// Stricter than format_date: the month's length counts, and the blank in "89 225" is refused.
TEST_F(Dates, ValidDates) {
  struct Case {
    const char* date;
    int valid;
  } cases[] = {
      {"000229", 1}, {"880229", 1}, {"890229", 0}, {"890431", 0}, {"890430", 1},
      {"891231", 1}, {"891232", 0}, {"891301", 0}, {"890001", 0}, {"890100", 0},
      {"8912", 0},   {"89 225", 0}, {"", 0},       {"89122a", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(field::valid_date(c.date), c.valid) << c.date;
  EXPECT_EQ(field::valid_date(field::parse_date(const_cast<char*>("13/45/89"), 1)), 0);
}

TEST_F(Dates, DayNumbers) {
  // Either side of the century window and of a leap day; no date is -1.
  struct Case {
    const char* date;
    // Days since 1 January 1970. Thirty years of 365 days plus 7 leap days make 10957 for 000101.
    long day;
  } cases[] = {
      {"700101", 0},     {"991231", 10956}, {"000101", 10957}, {"000229", 11016}, {"000301", 11017},
      {"241231", 20088}, {"261220", 20807}, {"691231", 36524}, {"890229", -1},    {"010229", -1},
      {"701301", -1},    {"7a0101", -1},    {"8912", -1},      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(field::day_number(c.date), c.day) << c.date;
}

TEST_F(Dates, Weekdays) {
  struct Case {
    // Years 0 to 99 go through the century window, larger ones are taken as written. Weekday 0 is
    // Sunday, and 7 means there is no answer.
    int y, m, d, weekday;
  } cases[] = {
      {70, 1, 1, 4},   {89, 12, 25, 1}, {1989, 12, 25, 1}, {89, 1, 1, 0},   {0, 1, 1, 6},
      {0, 2, 29, 2},   {65, 1, 1, 4},   {69, 12, 31, 2},   {24, 2, 29, 4},  {2026, 12, 20, 0},
      {1600, 3, 1, 3}, {1500, 1, 1, 7}, {89, 13, 1, 7},    {89, 0, 1, 7},   {-5, 1, 1, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field::weekday_of(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m << "-" << c.d;
}

}  // namespace
