// SPDX-License-Identifier: MIT
#include "qso/bandplan.h"

#include <cstring>

namespace bandplan {

namespace {

// Answers which band a frequency or name belongs to, and which mode, submode and group an emission
// is, by searching two constant tables from the top. The emission column is the stored key: upper
// case, at most four characters, and the first matching row wins, so a repeated key further down
// would never be found. Look-ups compare exactly, so a stored emission goes through emission_key
// first, as same_mode_group does. Results point into these tables, stay valid for the whole run,
// and are null when nothing matches.
constexpr ModeEntry kModes[] = {
    // Modes.
    {"AM", "AM", nullptr, ModeGroup::Phone},
    {"ARDP", "ARDOP", nullptr, ModeGroup::Data},
    {"ATV", "ATV", nullptr, ModeGroup::Image},
    {"CHIP", "CHIP", nullptr, ModeGroup::Data},
    {"CLO", "CLO", nullptr, ModeGroup::Data},
    {"CONT", "CONTESTI", nullptr, ModeGroup::Data},
    {"CW", "CW", nullptr, ModeGroup::Cw},
    {"DV", "DIGITALVOICE", nullptr, ModeGroup::Phone},
    {"DOMI", "DOMINO", nullptr, ModeGroup::Data},
    {"DYNA", "DYNAMIC", nullptr, ModeGroup::Data},
    {"FAX", "FAX", nullptr, ModeGroup::Image},
    {"FM", "FM", nullptr, ModeGroup::Phone},
    {"FSK", "FSK", nullptr, ModeGroup::Data},
    {"F441", "FSK441", nullptr, ModeGroup::Data},
    {"FT8", "FT8", nullptr, ModeGroup::Data},
    {"HELL", "HELL", nullptr, ModeGroup::Data},
    {"ISCT", "ISCAT", nullptr, ModeGroup::Data},
    {"JT4", "JT4", nullptr, ModeGroup::Data},
    {"JT44", "JT44", nullptr, ModeGroup::Data},
    {"JT65", "JT65", nullptr, ModeGroup::Data},
    {"JT6M", "JT6M", nullptr, ModeGroup::Data},
    {"JT9", "JT9", nullptr, ModeGroup::Data},
    {"MFSK", "MFSK", nullptr, ModeGroup::Data},
    {"M144", "MSK144", nullptr, ModeGroup::Data},
    {"MT63", "MT63", nullptr, ModeGroup::Data},
    {"MTON", "MTONE", nullptr, ModeGroup::Data},
    {"OLIV", "OLIVIA", nullptr, ModeGroup::Data},
    {"OPRA", "OPERA", nullptr, ModeGroup::Data},
    {"PAC", "PAC", nullptr, ModeGroup::Data},
    {"PAX", "PAX", nullptr, ModeGroup::Data},
    {"PKT", "PKT", nullptr, ModeGroup::Data},
    {"PSK", "PSK", nullptr, ModeGroup::Data},
    {"PS2K", "PSK2K", nullptr, ModeGroup::Data},
    {"Q15", "Q15", nullptr, ModeGroup::Data},
    {"QRA6", "QRA64", nullptr, ModeGroup::Data},
    {"ROS", "ROS", nullptr, ModeGroup::Data},
    {"RTTY", "RTTY", nullptr, ModeGroup::Data},
    {"RTYM", "RTTYM", nullptr, ModeGroup::Data},
    {"SSB", "SSB", nullptr, ModeGroup::Phone},
    {"SSTV", "SSTV", nullptr, ModeGroup::Image},
    {"T10", "T10", nullptr, ModeGroup::Data},
    {"THOR", "THOR", nullptr, ModeGroup::Data},
    {"THRB", "THRB", nullptr, ModeGroup::Data},
    {"TOR", "TOR", nullptr, ModeGroup::Data},
    {"V4", "V4", nullptr, ModeGroup::Data},
    {"VOI", "VOI", nullptr, ModeGroup::Data},
    {"WINM", "WINMOR", nullptr, ModeGroup::Data},
    {"WSPR", "WSPR", nullptr, ModeGroup::Data},
    // Submodes under their modes.
    {"PCW", "CW", "PCW", ModeGroup::Cw},
    {"C4FM", "DIGITALVOICE", "C4FM", ModeGroup::Phone},
    {"DMR", "DIGITALVOICE", "DMR", ModeGroup::Phone},
    {"DSTR", "DIGITALVOICE", "DSTAR", ModeGroup::Phone},
    {"FRDV", "DIGITALVOICE", "FREEDV", ModeGroup::Phone},
    {"M17", "DIGITALVOICE", "M17", ModeGroup::Phone},
    {"DOM4", "DOMINO", "DOM4", ModeGroup::Data},
    {"DOM5", "DOMINO", "DOM5", ModeGroup::Data},
    {"DOM8", "DOMINO", "DOM8", ModeGroup::Data},
    {"DM11", "DOMINO", "DOM11", ModeGroup::Data},
    {"DM16", "DOMINO", "DOM16", ModeGroup::Data},
    {"DM22", "DOMINO", "DOM22", ModeGroup::Data},
    {"HFSK", "HELL", "HFSK", ModeGroup::Data},
    {"JT4A", "JT4", "JT4A", ModeGroup::Data},
    {"JT4B", "JT4", "JT4B", ModeGroup::Data},
    {"JT4C", "JT4", "JT4C", ModeGroup::Data},
    {"JT4D", "JT4", "JT4D", ModeGroup::Data},
    {"JT4E", "JT4", "JT4E", ModeGroup::Data},
    {"JT4F", "JT4", "JT4F", ModeGroup::Data},
    {"JT4G", "JT4", "JT4G", ModeGroup::Data},
    {"J65A", "JT65", "JT65A", ModeGroup::Data},
    {"J65B", "JT65", "JT65B", ModeGroup::Data},
    {"J65C", "JT65", "JT65C", ModeGroup::Data},
    {"JT9A", "JT9", "JT9A", ModeGroup::Data},
    {"JT9B", "JT9", "JT9B", ModeGroup::Data},
    {"JT9C", "JT9", "JT9C", ModeGroup::Data},
    {"JT9D", "JT9", "JT9D", ModeGroup::Data},
    {"JT9E", "JT9", "JT9E", ModeGroup::Data},
    {"JT9F", "JT9", "JT9F", ModeGroup::Data},
    {"JT9G", "JT9", "JT9G", ModeGroup::Data},
    {"JT9H", "JT9", "JT9H", ModeGroup::Data},
    {"FT4", "MFSK", "FT4", ModeGroup::Data},
    {"FST4", "MFSK", "FST4", ModeGroup::Data},
    {"FS4W", "MFSK", "FST4W", ModeGroup::Data},
    {"JS8", "MFSK", "JS8", ModeGroup::Data},
    {"JTMS", "MFSK", "JTMS", ModeGroup::Data},
    {"Q65", "MFSK", "Q65", ModeGroup::Data},
    {"FSQ", "MFSK", "FSQCALL", ModeGroup::Data},
    {"MF4", "MFSK", "MFSK4", ModeGroup::Data},
    {"MF8", "MFSK", "MFSK8", ModeGroup::Data},
    {"MF11", "MFSK", "MFSK11", ModeGroup::Data},
    {"MF16", "MFSK", "MFSK16", ModeGroup::Data},
    {"MF22", "MFSK", "MFSK22", ModeGroup::Data},
    {"MF31", "MFSK", "MFSK31", ModeGroup::Data},
    {"MF32", "MFSK", "MFSK32", ModeGroup::Data},
    {"MF64", "MFSK", "MFSK64", ModeGroup::Data},
    {"PAC2", "PAC", "PAC2", ModeGroup::Data},
    {"PAC3", "PAC", "PAC3", ModeGroup::Data},
    {"PAC4", "PAC", "PAC4", ModeGroup::Data},
    {"PAX2", "PAX", "PAX2", ModeGroup::Data},
    {"PSK3", "PSK", "PSK31", ModeGroup::Data},
    {"PSK6", "PSK", "PSK63", ModeGroup::Data},
    {"P125", "PSK", "PSK125", ModeGroup::Data},
    {"P250", "PSK", "PSK250", ModeGroup::Data},
    {"P500", "PSK", "PSK500", ModeGroup::Data},
    {"QP31", "PSK", "QPSK31", ModeGroup::Data},
    {"QP63", "PSK", "QPSK63", ModeGroup::Data},
    {"Q64A", "QRA64", "QRA64A", ModeGroup::Data},
    {"Q64B", "QRA64", "QRA64B", ModeGroup::Data},
    {"Q64C", "QRA64", "QRA64C", ModeGroup::Data},
    {"Q64D", "QRA64", "QRA64D", ModeGroup::Data},
    {"Q64E", "QRA64", "QRA64E", ModeGroup::Data},
    {"ASCI", "RTTY", "ASCI", ModeGroup::Data},
    {"LSB", "SSB", "LSB", ModeGroup::Phone},
    {"USB", "SSB", "USB", ModeGroup::Phone},
    {"GTOR", "TOR", "GTOR", ModeGroup::Data},
};

// A submode's row repeats its mode's group: checked here, so that the two
// never part.
constexpr bool submodes_in_their_modes_groups() {
  // Pairs each submode row with the row of its mode. A submode whose mode has no row of its own
  // passes unnoticed, so a new mode needs its plain row as well. The string_view is there because
  // strcmp cannot run at compile time.
  for (const ModeEntry& s : kModes)
    for (const ModeEntry& m : kModes)
      if (s.submode && !m.submode && std::string_view(m.mode) == s.mode && m.group != s.group) return false;
  return true;
}
// Setting USB to Data while SSB stays Phone, for example, stops the build here.
static_assert(submodes_in_their_modes_groups());

constexpr Band kBands[] = {
    {"2190m", 0.1357, 0.1378}, {"630m", 0.472, 0.479},     {"560m", 0.501, 0.504},
    {"160m", 1.8, 2.0},        {"80m", 3.5, 4.0},          {"60m", 5.06, 5.45},
    {"40m", 7.0, 7.3},         {"30m", 10.1, 10.15},       {"20m", 14.0, 14.35},
    {"17m", 18.068, 18.168},   {"15m", 21.0, 21.45},       {"12m", 24.89, 24.99},
    {"10m", 28.0, 29.7},       {"8m", 40.0, 45.0},         {"6m", 50.0, 54.0},
    {"5m", 54.000001, 69.9},   {"4m", 70.0, 71.0},         {"2m", 144.0, 148.0},
    {"1.25m", 222.0, 225.0},   {"70cm", 420.0, 450.0},     {"33cm", 902.0, 928.0},
    {"23cm", 1240.0, 1300.0},  {"13cm", 2300.0, 2450.0},   {"9cm", 3300.0, 3500.0},
    {"6cm", 5650.0, 5925.0},   {"3cm", 10000.0, 10500.0},  {"1.25cm", 24000.0, 24250.0},
    {"6mm", 47000.0, 47200.0}, {"4mm", 75500.0, 81000.0},  {"2.5mm", 119980.0, 123000.0},
    {"2mm", 134000.0, 149000.0}, {"1mm", 241000.0, 250000.0}, {"submm", 300000.0, 7500000.0},
};

// Equal texts; the first byte alone settles most look-ups.
bool same(const char* a, const char* b) { return a[0] == b[0] && std::strcmp(a, b) == 0; }

}  // namespace

// Both spans view constant arrays, so callers may keep them for the whole run.
std::span<const Band> band_table() { return kBands; }
std::span<const ModeEntry> mode_table() { return kModes; }

const char* band_of(double mhz) {
  // Both sides are narrowed, or a band's edge could fall outside it: 14.35 held as a float is
  // about 14.35000038, which is above the double 14.35 but equal to the narrowed bound. A NaN
  // fails every comparison and gets no band.
  float f = static_cast<float>(mhz);
  for (const Band& b : kBands)
    if (f >= static_cast<float>(b.low) && f <= static_cast<float>(b.high)) return b.name;
  return nullptr;
}

const char* band_named(std::string_view v) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  // Handles ASCII letters alone, so the locale plays no part. Just the value is lowered, as the
  // table's names already are.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // An empty value must not count as a number; it then matches no name and gives nullptr.
  bool digits = !v.empty();
  for (char c : v) digits = digits && c >= '0' && c <= '9';
  for (const Band& b : kBands) {
    std::string_view name = b.name;
    // A bare number has to be one character shorter than the name, the missing one being the "m".
    // So "40" finds "40m", while "70" finds nothing: "70cm" is two longer, and the plan has no
    // "70m". "1.25" is not all digits because of its point, so it needs its unit written out.
    bool same = name.size() == v.size() + (digits ? 1 : 0);
    for (size_t i = 0; same && i < v.size(); ++i) same = lower(v[i]) == name[i];
    if (same && (!digits || name.back() == 'm')) return b.name;
  }
  return nullptr;
}

// Expects the form emission_key gives; "usb" or "USB " as stored would find nothing.
const ModeEntry* mode_of_emission(const char* emission) {
  for (const ModeEntry& m : kModes)
    if (same(m.emission, emission)) return &m;
  return nullptr;
}

// The null test has to come first, since same reads the first byte of both texts.
const ModeEntry* mode_of_submode(const char* submode) {
  for (const ModeEntry& m : kModes)
    if (m.submode && same(m.submode, submode)) return &m;
  return nullptr;
}

// Rows of submodes are passed over because they repeat their mode's name: "PSK" must give the
// plain PSK row, not that of PSK31. A submode such as "USB" gives nullptr here.
const ModeEntry* mode_of_mode(const char* mode) {
  for (const ModeEntry& m : kModes)
    if (!m.submode && same(m.mode, mode)) return &m;
  return nullptr;
}

// Reads at most size bytes, so e needs no ending zero; out needs its five bytes for four
// characters and the zero. "ft8 " becomes "FT8", and a leading blank gives an empty key. Cutting a
// long name does not always give its short form: "OLIVIA" becomes "OLIV", which has a row, but
// "MSK144" becomes "MSK1", which has none, its row being "M144".
void emission_key(const char* e, size_t size, char out[5]) {
  size_t n = 0;
  for (size_t i = 0; i < size && n < 4 && e[i] && e[i] != ' '; ++i)
    out[n++] = e[i] >= 'a' && e[i] <= 'z' ? static_cast<char>(e[i] - 'a' + 'A') : e[i];
  out[n] = 0;
}

// Not a relation to sort or hash by: a blank emission matches both CW and SSB, which do not match
// each other. Image is a group of its own here, so SSTV and USB differ, although
// awards::mode_group counts both as phone.
bool same_mode_group(const char* a, size_t a_size, const char* b, size_t b_size) {
  char x[5], y[5];
  emission_key(a, a_size, x);
  emission_key(b, b_size, y);
  if (!x[0] || !y[0]) return true;
  const ModeEntry* mx = mode_of_emission(x);
  const ModeEntry* my = mode_of_emission(y);
  if (mx && my) return mx->group == my->group;
  // Reached when at least one of the two has no row. An unknown emission thus equals itself, and a
  // known one never equals an unknown one.
  return std::strcmp(x, y) == 0;
}

}  // namespace bandplan
