// SPDX-License-Identifier: MIT
#include "qso/cty.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qso/dxcc_table.h"
#include "tests/support/envvar.h"

namespace {

// Tests the country file reader and the lookup from a call sign to its entity, zones and
// continent. Reader tests load a small extract or text made on the spot, including damaged files
// whose message must name the line. Lookup tests share one loaded copy of the shipped file and
// compare a long table of calls with it. The last tests cover the fields a contact keeps and the
// order in which the file is searched for. Paths are built from the source folder, so the tests do
// not depend on the working directory.
std::string source(const std::string& rel) { return std::string(QLOG_SOURCE_DIR) + "/" + rel; }

// The file is loaded once, on the first call, by the initializer of the second static. A failed
// load is reported in the test that came first; later tests get the same object without another
// report.
const cty::CountryFile& shipped() {
  static cty::CountryFile file;
  static bool loaded = [] {
    std::string error;
    bool ok = file.load(source("share/qlog/cty.dat"), error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  (void)loaded;
  return file;
}

// ---- The reader ----

TEST(CountryFile, ReadsTheRealExtract) {
  cty::CountryFile f;
  std::string error;
  ASSERT_TRUE(f.load(source("tests/fixtures/cty/big-cty-extract.dat"), error)) << error;
  EXPECT_EQ(f.entity_count(), 13u);
  cty::Location at;

  // A prefix list over three lines, exact calls among the prefixes.
  ASSERT_TRUE(f.locate("9W8ABC", at));
  EXPECT_EQ(at.entity->name, "East Malaysia");
  EXPECT_EQ(at.adif(), 46);
  EXPECT_EQ(std::string(at.cont), "OC");
  ASSERT_TRUE(f.locate("9M2/PG5M/6", at));  // exact, with its slashes
  EXPECT_EQ(at.entity->name, "East Malaysia");
  // Without "/6" the exact entry no longer matches and the call lands in another entity: exact
  // calls are compared whole, slashes included.
  ASSERT_TRUE(f.locate("9M2/PG5M", at));
  EXPECT_EQ(at.entity->prefix, "1S");

  // Exact calls with both zone overrides; the entity's own zones otherwise.
  ASSERT_TRUE(f.locate("7O2A", at));
  EXPECT_EQ(at.cq, 37);
  EXPECT_EQ(at.itu, 48);
  // Not listed as an exact call, so it shows the zones 21 and 39 that the overrides of 7O2A
  // replaced with 37 and 48.
  ASSERT_TRUE(f.locate("7O1XX", at));
  EXPECT_EQ(at.cq, 21);
  EXPECT_EQ(at.itu, 39);
  EXPECT_NEAR(at.lat, 15.65, 1e-4);
  // Longitude and time offset keep the signs of the country file, where east is negative: Yemen,
  // at 48 degrees east and three hours ahead of UTC, reads -48.12 and -3.0.
  EXPECT_NEAR(at.lon, -48.12, 1e-4);
  EXPECT_NEAR(at.utc, -3.0, 1e-6);

  // A call that is only an exact call: Conway Reef has no prefix of its own.
  ASSERT_TRUE(f.locate("3D2CR", at));
  EXPECT_EQ(at.entity->prefix, "3D2/c");
  EXPECT_EQ(at.adif(), 489);
  // One letter away from the exact call, so the ordinary prefix 3D2 decides.
  ASSERT_TRUE(f.locate("3D2CQ", at));
  EXPECT_EQ(at.entity->prefix, "3D2");

  // The WAE-only Vienna Intl Ctr counts as Austria for DXCC.
  ASSERT_TRUE(f.locate("4U1A", at));
  EXPECT_EQ(at.entity->name, "Austria");
  EXPECT_EQ(at.adif(), 206);
  // entity holds the DXCC answer and wae the finer one; the pointer must be checked before the
  // next line reads through it.
  ASSERT_NE(at.wae, nullptr);
  EXPECT_EQ(at.wae->name, "Vienna Intl Ctr");
}

TEST(CountryFile, ReadsEveryOverride) {
  // Made here: the real files use only the zone overrides, the format has five.
  const std::string text =
      "Asiatic Russia:           17:  30:  AS:   55.88:   -84.08:    -7.0:  UA9:\n"
      "    UA9,UA0(19)[34]<60.0/-150.0>{AS}~-10.0~,\n"
      "    =R9XX/1(16)[29]{EU};\n";
  cty::CountryFile f;
  std::string error;
  // The marks are () for the CQ zone, [] for the ITU zone, <> for latitude and longitude, {} for
  // the continent and ~~ for the time offset. They belong to the one prefix they follow, here UA0.
  ASSERT_TRUE(f.parse(text, "made.dat", error)) << error;
  cty::Location at;
  ASSERT_TRUE(f.locate("UA0ABC", at));
  EXPECT_EQ(at.cq, 19);
  EXPECT_EQ(at.itu, 34);
  EXPECT_NEAR(at.lat, 60.0, 1e-4);
  EXPECT_NEAR(at.lon, -150.0, 1e-4);
  EXPECT_NEAR(at.utc, -10.0, 1e-6);
  ASSERT_TRUE(f.locate("R9XX/1", at));
  EXPECT_EQ(std::string(at.cont), "EU");
  EXPECT_EQ(at.cq, 16);
  // The overrides move the call to Europe and zone 16, but the entity and its code stay those of
  // the header.
  EXPECT_EQ(at.adif(), 15);
}

TEST(CountryFile, RefusesDamagedFilesWithTheLine) {
  const std::string head = "Monaco:                   14:  27:  EU:   43.73:    -7.40:    -1.0:  3A:\n";
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // the start of the message
  } cases[] = {
      {"cut short", head + "    3A,3A0,\n", "x.dat:2: the file ends inside the prefix list of Monaco"},
      {"no ';' before the next entity", head + "    3A,\n" + head + "    3A;\n",
       "x.dat:3: the prefix list of Monaco (line 1) is not ended by ';'"},
      {"zone", "Monaco:  14: 99: EU: 43.73: -7.40: -1.0: 3A:\n    3A;\n",
       "x.dat:1: ITU zone is not a number"},
      {"continent", "Monaco:  14: 27: XX: 43.73: -7.40: -1.0: 3A:\n    3A;\n",
       "x.dat:1: continent is not one of"},
      {"latitude", "Monaco:  14: 27: EU: north: -7.40: -1.0: 3A:\n    3A;\n",
       "x.dat:1: latitude is not"},
      {"too few fields", "Monaco:  14: 27: EU: 43.73: -7.40: 3A:\n    3A;\n",
       "x.dat:1: not an entity line"},
      {"override not closed", head + "    3A,3A0(14;\n", "x.dat:2: '3A0(14': an override is not closed"},
      {"bad override", head + "    3A,3A0(77);\n", "x.dat:2: '3A0(77)': the override is not valid"},
      {"not a prefix", head + "    3A,3A#0;\n", "x.dat:2: '3A#0' in the list of Monaco is not a prefix"},
      {"text after ;", head + "    3A; junk\n", "x.dat:2: text after the ';'"},
      {"binary", std::string("\x01\x02\x03garbage\n", 11), "x.dat:1: a control character"},
      {"empty", "\n\n", "x.dat:2: no entities"},
  };
  for (const Case& c : cases) {
    cty::CountryFile f;
    std::string error;
    EXPECT_FALSE(f.parse(c.text, "x.dat", error)) << c.what;
    // rfind with position 0 can match only at the very start, so this compares the beginning of
    // the message and leaves its ending free.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    // A refused file leaves no entities behind, not even those read before the damage.
    EXPECT_TRUE(f.empty()) << c.what;
  }
  // A real file, cut in the middle of a list.
  FILE* in = std::fopen(source("share/qlog/cty.dat").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // The cut works only while the shipped file is longer than 200000 bytes. A shorter one would be
  // read whole, parse well and fail the test.
  std::string text(200000, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), in));
  std::fclose(in);
  cty::CountryFile f;
  std::string error;
  EXPECT_FALSE(f.parse(text, "cut.dat", error));
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

TEST(CountryFile, EveryShippedEntityHasItsAdifCode) {
  const cty::CountryFile& f = shipped();
  // Without a lower bound, a file that failed to load would pass the loop below with nothing
  // checked.
  ASSERT_GT(f.entity_count(), 340u);
  for (size_t i = 0; i < f.entity_count(); ++i) {
    const cty::Entity& e = f.entity(i);
    const dxcc::AdifEntity* a = dxcc::adif_entity(e.adif);
    ASSERT_NE(a, nullptr) << e.prefix;
    EXPECT_FALSE(a->deleted) << e.prefix;
    if (e.wae_only) {
      // For a WAE-only entity, dxcc is the index of the entity that counts for DXCC, so it must
      // lead to a different entry.
      EXPECT_NE(f.entity(e.dxcc).prefix, e.prefix) << e.prefix;
    }
  }
  EXPECT_EQ(dxcc::adif_entity(0), nullptr);
  // Codes with no entity give null, while a deleted entity such as 2 stays in the table with its
  // flag set, which is why the loop checks both.
  EXPECT_EQ(dxcc::adif_entity(73), nullptr);
  EXPECT_STREQ(dxcc::adif_entity(291)->name, "UNITED STATES OF AMERICA");
  EXPECT_TRUE(dxcc::adif_entity(2)->deleted);
}

// ---- Call to entity ----

struct Call {
  const char* call;
  int adif;  // 0: no entity
  // For a row with code 0 the zones and continent are not compared.
  int cq, itu;
  const char* cont;
};

// As a DX operator would give them, from the shipped country file.
constexpr Call kCalls[] = {
    // North America
    {"W1AW", 291, 5, 8, "NA"},
    {"K1JT", 291, 5, 8, "NA"},
    {"W6YX", 291, 3, 6, "NA"},
    {"N0AX", 291, 4, 7, "NA"},
    {"KL7RA", 6, 1, 1, "NA"},
    {"VE3NE", 1, 4, 4, "NA"},
    {"VE7CC", 1, 3, 2, "NA"},
    {"VO1MP", 1, 5, 9, "NA"},
    {"XE1KK", 50, 6, 10, "NA"},
    {"KP4AA", 202, 8, 11, "NA"},
    {"CO8LY", 70, 8, 11, "NA"},
    {"VP9I", 64, 5, 11, "NA"},
    {"TI2CC", 308, 7, 11, "NA"},
    {"OX3XR", 237, 40, 5, "NA"},
    // South America
    {"PY2XB", 108, 11, 15, "SA"},
    {"LU1AA", 100, 13, 14, "SA"},
    {"CE3AA", 112, 12, 14, "SA"},
    {"HK3AA", 116, 9, 12, "SA"},
    {"YV5AA", 148, 9, 12, "SA"},
    {"HC8N", 71, 10, 12, "SA"},
    {"PJ2T", 517, 9, 11, "SA"},
    {"P40A", 91, 9, 11, "SA"},
    {"9Y4W", 90, 9, 11, "SA"},
    // Europe
    {"DL1ABC", 230, 14, 28, "EU"},
    {"G3XTT", 223, 14, 27, "EU"},
    {"GM3POI", 279, 14, 27, "EU"},
    {"EI7CC", 245, 14, 27, "EU"},
    {"F5IN", 227, 14, 27, "EU"},
    {"EA3AA", 281, 14, 37, "EU"},
    {"I2AA", 248, 15, 28, "EU"},
    {"OH2BH", 224, 15, 18, "EU"},
    {"SM5AA", 284, 14, 18, "EU"},
    {"HB9AA", 287, 14, 28, "EU"},
    {"OK1AA", 503, 15, 28, "EU"},
    {"SP5AA", 269, 15, 28, "EU"},
    {"UA3AA", 54, 16, 29, "EU"},
    {"UA2FF", 126, 15, 29, "EU"},
    {"UR5AA", 288, 16, 29, "EU"},
    {"SV9AA", 40, 20, 28, "EU"},
    {"TF3AA", 242, 40, 17, "EU"},
    {"JW5E", 259, 40, 18, "EU"},
    {"CU2AA", 149, 14, 36, "EU"},
    // Asia
    {"JA1AA", 339, 25, 45, "AS"},
    {"BY1AA", 318, 24, 44, "AS"},
    {"BV2AA", 386, 24, 44, "AS"},
    {"HL1AA", 137, 25, 44, "AS"},
    {"VU2AA", 324, 22, 41, "AS"},
    {"4X1AA", 336, 20, 39, "AS"},
    {"A61AA", 391, 21, 39, "AS"},
    {"HZ1AA", 378, 21, 39, "AS"},
    {"9V1AA", 381, 28, 54, "AS"},
    {"HS0ZAA", 387, 26, 49, "AS"},
    {"UA9AA", 15, 17, 30, "AS"},
    {"JT1AA", 363, 23, 32, "AS"},
    // Africa
    {"ZS6AA", 462, 38, 57, "AF"},
    {"5Z4AA", 430, 37, 48, "AF"},
    {"CN8AA", 446, 33, 37, "AF"},
    {"SU1AA", 478, 34, 38, "AF"},
    {"EA8AA", 29, 33, 36, "AF"},
    {"5N7AA", 450, 35, 46, "AF"},
    {"ZD8AA", 205, 36, 66, "AF"},
    {"3B8AA", 165, 39, 53, "AF"},
    // Oceania
    {"VK2AA", 150, 30, 59, "OC"},
    {"VK6AA", 150, 29, 58, "OC"},
    {"ZL1AA", 170, 32, 60, "OC"},
    {"KH2AA", 103, 27, 64, "OC"},
    {"FO5AA", 175, 32, 63, "OC"},
    {"KH6AA", 110, 31, 61, "OC"},
    {"YB1AA", 327, 28, 54, "OC"},
    // Antarctica and the far south
    {"OR4TN", 13, 38, 67, "SA"},  // cty.dat keeps Antarctica in SA
    {"VP8AA", 141, 13, 16, "SA"},
    // Portable forms
    {"VE3/W1AW", 1, 4, 4, "NA"},
    {"W1AW/KH6", 110, 31, 61, "OC"},
    {"KH6/W1AW", 110, 31, 61, "OC"},
    {"W1AW/P", 291, 5, 8, "NA"},
    {"W1AW/QRP", 291, 5, 8, "NA"},
    {"W1AW/M", 291, 5, 8, "NA"},
    {"W1AW/6", 291, 3, 6, "NA"},
    {"EA8/DL1ABC/P", 29, 33, 36, "AF"},
    {"3A/DL1ABC", 260, 14, 27, "EU"},
    {"w1aw/kh6", 110, 31, 61, "OC"},
    {"W1AW/MM", 0, 0, 0, ""},
    {"W1AW/AM", 0, 0, 0, ""},
    // Special cases and overrides of the country file
    {"KG4AA", 105, 8, 11, "NA"},
    {"KG4ABC", 291, 5, 8, "NA"},
    {"4U1A", 206, 15, 28, "EU"},
    {"4U1UN", 289, 5, 8, "NA"},
    {"4U1ITU", 117, 14, 28, "EU"},
    {"IT9AAA", 248, 15, 28, "EU"},
    {"DX0JP", 247, 26, 50, "AS"},
    {"7O2A", 492, 37, 48, "AS"},
    {"MR6TMS", 279, 14, 27, "EU"},
    {"UI9XA", 54, 17, 20, "EU"},  // Komi: European, zone 17
    {"ZS85SARL", 462, 38, 57, "AF"},
    {"1A0KM", 246, 15, 28, "EU"},
};
// Stops the build if the table shrinks below 60 calls.
static_assert(std::size(kCalls) >= 60);

// The portable rows show how parts are weighed. "/P", "/QRP" and "/M" change nothing, "W1AW/6"
// stays in entity 291 but moves to zones 3 and 6, and "VE3/W1AW" and "W1AW/KH6" follow the added
// prefix on either side. "EA8/DL1ABC/P" combines both and gives 29.
TEST(CallToEntity, TableOfRealCalls) {
  const cty::CountryFile& f = shipped();
  for (const Call& c : kCalls) {
    // A new Location for each call, so nothing from the previous row can satisfy the checks.
    cty::Location at;
    bool found = f.locate(c.call, at);
    if (c.adif == 0) {
      // The entity may be null when nothing is found, so the message tests it before reading the
      // name.
      EXPECT_FALSE(found) << c.call << " is " << (at.entity ? at.entity->name : "");
      continue;
    }
    // Fatal, because the checks below read through at.entity; the first missing call ends the
    // whole table.
    ASSERT_TRUE(found) << c.call << ": " << at.why;
    EXPECT_EQ(at.adif(), c.adif) << c.call << " is " << at.entity->name;
    EXPECT_EQ(at.cq, c.cq) << c.call;
    EXPECT_EQ(at.itu, c.itu) << c.call;
    EXPECT_STREQ(at.cont, c.cont) << c.call;
  }
}

TEST(CallToEntity, NoEntityAndWhy) {
  const cty::CountryFile& f = shipped();
  cty::Location at;
  EXPECT_FALSE(f.locate("W1AW/MM", at));
  EXPECT_STREQ(at.why, "maritime mobile: no entity");
  EXPECT_FALSE(f.locate("", at));
  EXPECT_FALSE(f.locate("W1 AW", at));
  EXPECT_STREQ(at.why, "not a call sign");
  // With no file loaded even an ordinary call has no entity, and the lookup returns false instead
  // of failing some other way.
  cty::CountryFile none;
  EXPECT_FALSE(none.locate("W1AW", at));
}

// What a contact keeps: the ADIF fields of the place.
TEST(CallToEntity, PlaceAsTheAdifFieldsHoldIt) {
  cty::ContactPlace p;
  ASSERT_TRUE(cty::place_of(shipped(), "W1AW/KH6", p));
  EXPECT_EQ(p.dxcc, 110);
  EXPECT_EQ(p.cqz, 31);
  EXPECT_EQ(p.ituz, 61);
  EXPECT_STREQ(p.cont, "OC");
  EXPECT_EQ(p.country, "HAWAII");
  ASSERT_TRUE(cty::place_of(shipped(), "IT9AAA", p));
  // The country is the name of the DXCC entity: IT9AAA has code 248 in the table above, the same
  // as I2AA.
  EXPECT_EQ(p.country, "ITALY");
  EXPECT_FALSE(cty::place_of(shipped(), "W1AW/MM", p));
  // p still held Italy from the call before, so this shows that a failed lookup clears the place
  // and does not leave the old one.
  EXPECT_EQ(p.dxcc, 0);
  EXPECT_TRUE(p.country.empty());
}

// ---- Where the file is found ----

TEST(CountryFile, SearchOrder) {
  qlogtest::EnvVar env("QLOG_CTY", "/somewhere/my.dat");
  std::vector<std::string> p = cty::search_path();
  // Guards the fixed indexes below. More entries may stand between the fourth and the last, so the
  // last is reached with back().
  ASSERT_GE(p.size(), 5u);
  // The file named by the variable comes first, then one in the working directory, then the system
  // folders, and the share folder of the program last.
  EXPECT_EQ(p[0], "/somewhere/my.dat");
  EXPECT_EQ(p[1], "cty.dat");
  EXPECT_EQ(p[2], "/usr/share/tlf/cty.dat");
  EXPECT_EQ(p[3], "/usr/share/xlog/dxcc/cty.dat");
  EXPECT_NE(p.back().find("/../share/qlog/cty.dat"), std::string::npos);

  // A named file that is missing is said, not passed over.
  cty::CountryFile f;
  std::string used, error;
  EXPECT_FALSE(cty::load_default(f, used, error));
  EXPECT_NE(error.find("QLOG_CTY names /somewhere/my.dat"), std::string::npos) << error;
  env.set(source("tests/fixtures/cty/big-cty-extract.dat"));
  ASSERT_TRUE(cty::load_default(f, used, error)) << error;
  // The extract has 13 entities and the shipped file over 340, so the count proves which one was
  // loaded.
  EXPECT_EQ(f.entity_count(), 13u);
}

}  // namespace
