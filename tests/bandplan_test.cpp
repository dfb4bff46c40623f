// SPDX-License-Identifier: MIT
// docs/adif.md shows the emission table and the band table; these tests
// keep what it shows equal to what the code uses.
#include "qso/bandplan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The cells of each row of the Markdown table whose header line is header,
// up to the first line that is no table row.
std::vector<std::vector<std::string>> doc_table(const std::string& header) {
  std::ifstream in(std::string(QLOG_SOURCE_DIR) + "/docs/adif.md");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (!in_table) {
      in_table = line == header;
      continue;
    }
    if (line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    size_t at = 1;
    for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      std::string c = line.substr(at, bar - at);
      while (!c.empty() && c.front() == ' ') c.erase(0, 1);
      while (!c.empty() && c.back() == ' ') c.pop_back();
      cells.push_back(c);
    }
    rows.push_back(cells);
  }
  EXPECT_TRUE(in_table) << "docs/adif.md has no table " << header;
  return rows;
}

TEST(BandPlanDoc, EmissionTableIsTheCodes) {
  auto rows = doc_table("| Emission | MODE | SUBMODE | Group |");
  auto modes = bandplan::mode_table();
  ASSERT_EQ(rows.size(), modes.size());
  constexpr const char* kGroupNames[] = {"CW", "phone", "data", "image"};
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 4u) << i;
    EXPECT_EQ(rows[i][3], kGroupNames[static_cast<int>(modes[i].group)]) << "row " << i + 1;
    EXPECT_EQ(rows[i][0], modes[i].emission) << "row " << i + 1;
    EXPECT_EQ(rows[i][1], modes[i].mode) << "row " << i + 1;
    EXPECT_EQ(rows[i][2], modes[i].submode ? modes[i].submode : "") << "row " << i + 1;
  }
}

TEST(BandPlanDoc, BandTableIsTheCodes) {
  auto rows = doc_table("| BAND | from MHz | to MHz |");
  auto bands = bandplan::band_table();
  ASSERT_EQ(rows.size(), bands.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u) << i;
    EXPECT_EQ(rows[i][0], bands[i].name) << "row " << i + 1;
    EXPECT_EQ(std::strtod(rows[i][1].c_str(), nullptr), bands[i].low) << bands[i].name;
    EXPECT_EQ(std::strtod(rows[i][2].c_str(), nullptr), bands[i].high) << bands[i].name;
  }
}

// The group decides whether a confirmation's mode is the contact's: the
// confirmation services group modes so, whatever submode either side logged.
TEST(BandPlan, ModeGroupsAreTheServicesGroups) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"CW", "PCW", true},    {"USB", "LSB", true},  {"SSB", "AM", true},    {"FM", "C4FM", true},
      {"DV", "DMR", true},    {"usb", "SSB", true},  {"FT8", "FT4", true},   {"RTTY", "PSK3", true},
      {"SSTV", "FAX", true},  {"SSTV", "USB", false}, {"CW", "FT8", false},  {"USB", "FT8", false},
      {"ATV", "FM", false},   {"", "CW", true},      {"CW", "", true},       {"XYZ", "XYZ", true},
      {"XYZ", "FT8", false},  {"PHON", "SSB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bandplan::same_mode_group(c.a, std::strlen(c.a), c.b, std::strlen(c.b)), c.same)
        << c.a << " / " << c.b;
  // A stored emission is 4 bytes, zero- or blank-padded.
  EXPECT_TRUE(bandplan::same_mode_group("SSB\0", 4, "USB ", 4));
}

}  // namespace
