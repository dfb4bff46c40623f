// SPDX-License-Identifier: MIT
// Dates: stored "YYMMDD", shown by format patterns, parsed from free text.
// Two-digit years 70..99 are 1970..1999 and 00..69 are 2000..2069 wherever a
// century is needed.
#pragma once

namespace field {

// date null or first byte zero: today (local clock, platform::os()).
const char* format_date(const char* date, const char* format);
// order 0 YMD, 1 MDY, 2 DMY. Returns "YYMMDD" or the text unchanged; an
// empty text gives today. A missing year or a lone 0 is this year; 00 and
// 2000 are 2000. The text itself is never written.
const char* parse_date(char* text, int order);
int valid_date(const char* date);
// Days from 1 January 1970 to a stored date (the century by the window
// below), -1 when it is no date.
long day_number(const char* date);
// Sign of a - b for two stored dates (six bytes or up to a zero byte) in
// calendar order, the century by the window above; the log's date key
// orders the same way.
int compare_dates(const char* a, const char* b);
// The full year of a two-digit year (the window above).
int full_year(int yy);
// Days in a month of a two-digit or full year within the window.
int month_length(int month, int year);
// 0..6 from Sunday; 7 when the year cannot be placed.
int weekday_of(int year, int month, int day);

}  // namespace field
