// SPDX-License-Identifier: MIT
#include "qso/bandplan.h"

#include <cstring>

namespace bandplan {

namespace {

constexpr ModeEntry kModes[] = {
    // Modes.
    {"AM", "AM", nullptr},
    {"ARDP", "ARDOP", nullptr},
    {"ATV", "ATV", nullptr},
    {"CHIP", "CHIP", nullptr},
    {"CLO", "CLO", nullptr},
    {"CONT", "CONTESTI", nullptr},
    {"CW", "CW", nullptr},
    {"DV", "DIGITALVOICE", nullptr},
    {"DOMI", "DOMINO", nullptr},
    {"DYNA", "DYNAMIC", nullptr},
    {"FAX", "FAX", nullptr},
    {"FM", "FM", nullptr},
    {"FSK", "FSK", nullptr},
    {"F441", "FSK441", nullptr},
    {"FT8", "FT8", nullptr},
    {"HELL", "HELL", nullptr},
    {"ISCT", "ISCAT", nullptr},
    {"JT4", "JT4", nullptr},
    {"JT44", "JT44", nullptr},
    {"JT65", "JT65", nullptr},
    {"JT6M", "JT6M", nullptr},
    {"JT9", "JT9", nullptr},
    {"MFSK", "MFSK", nullptr},
    {"M144", "MSK144", nullptr},
    {"MT63", "MT63", nullptr},
    {"MTON", "MTONE", nullptr},
    {"OLIV", "OLIVIA", nullptr},
    {"OPRA", "OPERA", nullptr},
    {"PAC", "PAC", nullptr},
    {"PAX", "PAX", nullptr},
    {"PKT", "PKT", nullptr},
    {"PSK", "PSK", nullptr},
    {"PS2K", "PSK2K", nullptr},
    {"Q15", "Q15", nullptr},
    {"QRA6", "QRA64", nullptr},
    {"ROS", "ROS", nullptr},
    {"RTTY", "RTTY", nullptr},
    {"RTYM", "RTTYM", nullptr},
    {"SSB", "SSB", nullptr},
    {"SSTV", "SSTV", nullptr},
    {"T10", "T10", nullptr},
    {"THOR", "THOR", nullptr},
    {"THRB", "THRB", nullptr},
    {"TOR", "TOR", nullptr},
    {"V4", "V4", nullptr},
    {"VOI", "VOI", nullptr},
    {"WINM", "WINMOR", nullptr},
    {"WSPR", "WSPR", nullptr},
    // Submodes under their modes.
    {"PCW", "CW", "PCW"},
    {"C4FM", "DIGITALVOICE", "C4FM"},
    {"DMR", "DIGITALVOICE", "DMR"},
    {"DSTR", "DIGITALVOICE", "DSTAR"},
    {"FRDV", "DIGITALVOICE", "FREEDV"},
    {"M17", "DIGITALVOICE", "M17"},
    {"DOM4", "DOMINO", "DOM4"},
    {"DOM5", "DOMINO", "DOM5"},
    {"DOM8", "DOMINO", "DOM8"},
    {"DM11", "DOMINO", "DOM11"},
    {"DM16", "DOMINO", "DOM16"},
    {"DM22", "DOMINO", "DOM22"},
    {"HFSK", "HELL", "HFSK"},
    {"JT4A", "JT4", "JT4A"},
    {"JT4B", "JT4", "JT4B"},
    {"JT4C", "JT4", "JT4C"},
    {"JT4D", "JT4", "JT4D"},
    {"JT4E", "JT4", "JT4E"},
    {"JT4F", "JT4", "JT4F"},
    {"JT4G", "JT4", "JT4G"},
    {"J65A", "JT65", "JT65A"},
    {"J65B", "JT65", "JT65B"},
    {"J65C", "JT65", "JT65C"},
    {"JT9A", "JT9", "JT9A"},
    {"JT9B", "JT9", "JT9B"},
    {"JT9C", "JT9", "JT9C"},
    {"JT9D", "JT9", "JT9D"},
    {"JT9E", "JT9", "JT9E"},
    {"JT9F", "JT9", "JT9F"},
    {"JT9G", "JT9", "JT9G"},
    {"JT9H", "JT9", "JT9H"},
    {"FT4", "MFSK", "FT4"},
    {"FST4", "MFSK", "FST4"},
    {"FS4W", "MFSK", "FST4W"},
    {"JS8", "MFSK", "JS8"},
    {"JTMS", "MFSK", "JTMS"},
    {"Q65", "MFSK", "Q65"},
    {"FSQ", "MFSK", "FSQCALL"},
    {"MF4", "MFSK", "MFSK4"},
    {"MF8", "MFSK", "MFSK8"},
    {"MF11", "MFSK", "MFSK11"},
    {"MF16", "MFSK", "MFSK16"},
    {"MF22", "MFSK", "MFSK22"},
    {"MF31", "MFSK", "MFSK31"},
    {"MF32", "MFSK", "MFSK32"},
    {"MF64", "MFSK", "MFSK64"},
    {"PAC2", "PAC", "PAC2"},
    {"PAC3", "PAC", "PAC3"},
    {"PAC4", "PAC", "PAC4"},
    {"PAX2", "PAX", "PAX2"},
    {"PSK3", "PSK", "PSK31"},
    {"PSK6", "PSK", "PSK63"},
    {"P125", "PSK", "PSK125"},
    {"P250", "PSK", "PSK250"},
    {"P500", "PSK", "PSK500"},
    {"QP31", "PSK", "QPSK31"},
    {"QP63", "PSK", "QPSK63"},
    {"Q64A", "QRA64", "QRA64A"},
    {"Q64B", "QRA64", "QRA64B"},
    {"Q64C", "QRA64", "QRA64C"},
    {"Q64D", "QRA64", "QRA64D"},
    {"Q64E", "QRA64", "QRA64E"},
    {"ASCI", "RTTY", "ASCI"},
    {"LSB", "SSB", "LSB"},
    {"USB", "SSB", "USB"},
    {"GTOR", "TOR", "GTOR"},
};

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

std::span<const Band> band_table() { return kBands; }
std::span<const ModeEntry> mode_table() { return kModes; }

const char* band_of(double mhz) {
  float f = static_cast<float>(mhz);
  for (const Band& b : kBands)
    if (f >= static_cast<float>(b.low) && f <= static_cast<float>(b.high)) return b.name;
  return nullptr;
}

const char* band_named(std::string_view v) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  bool digits = !v.empty();
  for (char c : v) digits = digits && c >= '0' && c <= '9';
  for (const Band& b : kBands) {
    std::string_view name = b.name;
    bool same = name.size() == v.size() + (digits ? 1 : 0);
    for (size_t i = 0; same && i < v.size(); ++i) same = lower(v[i]) == name[i];
    if (same && (!digits || name.back() == 'm')) return b.name;
  }
  return nullptr;
}

const ModeEntry* mode_of_emission(const char* emission) {
  for (const ModeEntry& m : kModes)
    if (same(m.emission, emission)) return &m;
  return nullptr;
}

const ModeEntry* mode_of_submode(const char* submode) {
  for (const ModeEntry& m : kModes)
    if (m.submode && same(m.submode, submode)) return &m;
  return nullptr;
}

const ModeEntry* mode_of_mode(const char* mode) {
  for (const ModeEntry& m : kModes)
    if (!m.submode && same(m.mode, mode)) return &m;
  return nullptr;
}

}  // namespace bandplan
