// SPDX-License-Identifier: MIT
// The values of ADIF fields as the reader, the mapping and the writer see
// them: character classes, trimmed texts, numbers, times, dates.
#pragma once
#include <cstddef>
#include <string>

namespace adif {

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A value without the spaces around it.
struct Trimmed {
  const char* p;
  size_t n;
};
Trimmed trimmed(const std::string& s);
// Equal to b in any case.
bool iequal(Trimmed a, const char* b);
// A quoted piece of an input value for a message, cut to 40 bytes.
std::string quoted(const std::string& v);

// [+-]digits[.digits] or [+-].digits, nothing else, as a finite number.
bool read_number(const char* p, size_t n, float& out);
// HHMM or HHMMSS, a time of day; the seconds are dropped.
bool read_time(const std::string& v, double& out);
// A report from 0 to 599 written as digits only.
bool read_report(const std::string& v, double& out);
// A number of watts: "100", "100W", "1.5 kW".
bool read_power(const std::string& v, double& out);

// A stored HHMM that is a time of day.
bool time_of_day(double t);
// The shortest fixed-point text that reads back as the same value; its
// length (0 when it does not fit).
size_t shortest(float v, char* buf, size_t size);
size_t shortest(double v, char* buf, size_t size);
// A stored number for a message.
std::string number_text(double v);
// Digits of v, zero-filled to width, and a zero byte.
void digits(char* buf, int v, int width);

void next_day(int& year, int& month, int& day);
// A record's YYMMDD date as year, month and day; false when it is no date.
bool split_xdate(const char* xdate, int& year, int& month, int& day);

}  // namespace adif
