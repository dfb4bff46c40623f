// Dates: stored "YYMMDD", shown by format patterns, parsed from free text.
#pragma once

namespace field {

// date null or first byte zero: today (local clock, platform::os()).
const char* format_date(const char* date, const char* format);
// order 0 YMD, 1 MDY, 2 DMY. Returns "YYMMDD" or the text unchanged.
const char* parse_date(char* text, int order);
int valid_date(const char* date);
int weekday_of(int year, int month, int day);

}  // namespace field
