// SPDX-License-Identifier: MIT
// The place a contact keeps: filled where missing, refreshed from a newer
// country file while it still holds what was filled, never over a value the
// contact was given.
#include "qso/place_kept.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qso/kept.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Checks how a contact's kept text gets its place (entity, country name, zones, continent) from
// its call and a country file. fill_place notes what it filled in APP_QLOG_PLACE; on a later run a
// field that still equals its note may be refreshed or dropped, while one that differs is left
// alone. The cases build kept text from field lists, run fill_place with the older or the newer
// file and compare the whole text, so the order of the fields counts too.
std::string tagged(const Fields& fields) {
  std::string kept;
  for (const auto& [name, value] : fields) qso::append_kept(kept, name, value);
  return kept;
}

cty::CountryFile parsed(const char* text) {
  cty::CountryFile f;
  std::string error;
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(f.parse(text, "test.dat", error)) << error;
  return f;
}

// An older file, and a newer one that puts the 1 call area in zones 4 and 7,
// moves K2ZZZ to Hawaii and has Fiji no more.
const char kOld[] =
    "United States of America: 05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    K,N,W;\n"
    "Hawaii:                   31:  61:  OC:   21.12:   157.48:    10.0:  KH6:\n"
    "    KH6;\n"
    "Fiji:                     32:  56:  OC:  -17.78:  -177.92:   -12.0:  3D2:\n"
    "    3D2;\n";
// In W1(4)[7] the round brackets give the CQ zone and the square ones the ITU zone, for calls
// under that longer prefix only; =K2ZZZ matches that one full call.
const char kNew[] =
    "United States of America: 05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    K,N,W,W1(4)[7];\n"
    "Hawaii:                   31:  61:  OC:   21.12:   157.48:    10.0:  KH6:\n"
    "    KH6,=K2ZZZ;\n";

// Upper case, as the country name is kept, although the file writes it in mixed case. It must
// stand before kW1awOld, whose initializer uses it.
const std::string kUsa = "UNITED STATES OF AMERICA";
const Fields kW1awOld = {{"DXCC", "291"}, {"COUNTRY", kUsa}, {"CQZ", "5"}, {"ITUZ", "8"}, {"CONT", "NA"},
                         {"APP_QLOG_PLACE", "DXCC=291;COUNTRY=" + kUsa + ";CQZ=5;ITUZ=8;CONT=NA"}};

TEST(FillPlace, FillsWhatIsMissingKeepsWhatWasGivenAndRefreshesOnlyItsOwn) {
  const cty::CountryFile old_file = parsed(kOld), new_file = parsed(kNew);
  Fields changed_by_operator = kW1awOld;
  // Index 2 is CQZ. It now says 3 while the note still says 5, and that difference marks it as the
  // operator's. The note keeps its 5 afterwards, though the newer file says 4.
  changed_by_operator[2].second = "3";
  // With no entity for 3D2AB in the newer file, the five noted fields and the note itself go; NAME
  // was never noted and stays.
  Fields fiji = {{"NAME", "Sam"},  {"DXCC", "176"}, {"COUNTRY", "FIJI"}, {"CQZ", "32"},
                 {"ITUZ", "56"}, {"CONT", "OC"},  {"APP_QLOG_PLACE", "DXCC=176;COUNTRY=FIJI;CQZ=32;ITUZ=56;CONT=OC"}};
  struct Case {
    const char* what;
    Fields kept;
    const char* call;
    const cty::CountryFile* file;
    Fields want;
  } cases[] = {
      {"all missing", {}, "W1AW", &old_file, kW1awOld},
      {"given zone and grid kept",
       {{"GRIDSQUARE", "FN31"}, {"CQZ", "4"}},
       "W1AW",
       &old_file,
       {{"GRIDSQUARE", "FN31"}, {"CQZ", "4"}, {"DXCC", "291"}, {"COUNTRY", kUsa}, {"ITUZ", "8"}, {"CONT", "NA"},
        {"APP_QLOG_PLACE", "DXCC=291;COUNTRY=" + kUsa + ";ITUZ=8;CONT=NA"}}},
      {"given entity not the call's: its name only",
       {{"DXCC", "110"}},
       "W1AW",
       &old_file,
       {{"DXCC", "110"}, {"COUNTRY", "HAWAII"}, {"APP_QLOG_PLACE", "COUNTRY=HAWAII"}}},
      {"given no entity", {{"DXCC", "0"}}, "W1AW", &old_file, {{"DXCC", "0"}}},
      {"maritime mobile", {{"NAME", "Bob"}}, "W1AW/MM", &old_file, {{"NAME", "Bob"}}},
      {"portable in Hawaii",
       {},
       "W1AW/KH6",
       &old_file,
       {{"DXCC", "110"}, {"COUNTRY", "HAWAII"}, {"CQZ", "31"}, {"ITUZ", "61"}, {"CONT", "OC"},
        {"APP_QLOG_PLACE", "DXCC=110;COUNTRY=HAWAII;CQZ=31;ITUZ=61;CONT=OC"}}},
      {"ours refreshed by a newer file",
       kW1awOld,
       "W1AW",
       &new_file,
       {{"DXCC", "291"}, {"COUNTRY", kUsa}, {"CQZ", "4"}, {"ITUZ", "7"}, {"CONT", "NA"},
        {"APP_QLOG_PLACE", "DXCC=291;COUNTRY=" + kUsa + ";CQZ=4;ITUZ=7;CONT=NA"}}},
      {"a zone the operator changed stays",
       changed_by_operator,
       "W1AW",
       &new_file,
       {{"DXCC", "291"}, {"COUNTRY", kUsa}, {"CQZ", "3"}, {"ITUZ", "7"}, {"CONT", "NA"},
        {"APP_QLOG_PLACE", "DXCC=291;COUNTRY=" + kUsa + ";CQZ=5;ITUZ=7;CONT=NA"}}},
      {"an entity the newer file has no more", fiji, "3D2AB", &new_file, {{"NAME", "Sam"}}},
  };
  for (const Case& c : cases) {
    std::string kept = tagged(c.kept);
    const bool changed = qso::fill_place(kept, c.call, *c.file);
    EXPECT_EQ(kept, tagged(c.want)) << c.what;
    // The return value must say exactly whether the text changed: false for DXCC 0 and for
    // W1AW/MM, where nothing is filled.
    EXPECT_EQ(changed, tagged(c.kept) != tagged(c.want)) << c.what;
    // Once done, done: the same file again changes nothing.
    EXPECT_FALSE(qso::fill_place(kept, c.call, *c.file)) << c.what;
  }

  // K2ZZZ moved to Hawaii: our entity follows, the grid the file gave stays.
  std::string kept = tagged({{"GRIDSQUARE", "FN20"}});
  // The older file knows K2ZZZ only by its prefix K, so this first run fills and notes the United
  // States; the second run needs that note to replace the entity.
  ASSERT_TRUE(qso::fill_place(kept, "K2ZZZ", old_file));
  ASSERT_TRUE(qso::fill_place(kept, "K2ZZZ", new_file));
  std::string v;
  // kept_field comes first in the condition, so v is compared only once the field was found.
  EXPECT_TRUE(qso::kept_field(kept, "DXCC", v) && v == "110") << kept;
  EXPECT_TRUE(qso::kept_field(kept, "GRIDSQUARE", v) && v == "FN20") << kept;
}

TEST(FillPlace, KeptFieldsThatWouldNotFitOrAreDamagedAreLeftAsTheyWere) {
  const cty::CountryFile file = parsed(kOld);
  // The long note leaves under 40 characters, and the DXCC and COUNTRY tags alone take 11 + 36 =
  // 47. The other two are damaged: a length of 9 with one character behind it, and text after the
  // 3 characters of Sam that belongs to no tag.
  for (std::string kept : {tagged({{"NOTES", std::string(qso::kMaxKept - 40, 'n')}}),
                           std::string("<NAME:3>Sam<CQZ:9>5"), std::string("<NAME:3>Sam garbage")}) {
    const std::string before = kept;
    EXPECT_FALSE(qso::fill_place(kept, "W1AW", file)) << before.substr(0, 20);
    // Nothing may be filled in part: even a single tag that would still fit is not added.
    EXPECT_EQ(kept, before);
  }
  // A field counts as noted only when both its name and its value match the note; another value or
  // a missing name gives false.
  EXPECT_TRUE(qso::place_noted("DXCC=291;CQZ=5", "CQZ", "5"));
  EXPECT_FALSE(qso::place_noted("DXCC=291;CQZ=5", "CQZ", "4"));
  EXPECT_FALSE(qso::place_noted("DXCC=291", "CQZ", "5"));
}

}  // namespace
