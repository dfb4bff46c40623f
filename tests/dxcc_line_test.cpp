// SPDX-License-Identifier: MIT
// logedit's DXCC line: the entity, zones and continent of the call typed in
// ADD or shown in INQUIRE, and whether it is a new one, band or mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/data/datafile.h"
#include "qso/contact.h"
#include "programs/logedit/contact_screen.h"
#include "programs/logedit/dxcc_line.h"
#include "programs/logedit/logedit.h"
#include "qso/kept.h"
#include "tests/support/contacts.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"

namespace {

namespace ks = platform::ks;
using qso::ContactRecord;

std::string row23(qlogtest::Scenario& sc) {
  std::string line = sc.term.text(22, 0, 80);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

ContactRecord contact(int32_t no, const char* call, float mhz, const char* em) {
  return qlogtest::contact({.no = no, .date = "261201", .call = call, .begin = 1000.0 + no, .freq = mhz,
                            .emission = em});
}

// What ADD writes with the contact: the place of the call on the screen,
// where the contact has none.
TEST(DxccLinePlace, TheContactOnTheScreenGetsItsPlace) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar cty("QLOG_CTY", std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat");
  struct {
    const char* call;
    const char* kept;
    const char* dxcc;  // nullptr: none
    const char* cqz;
  } cases[] = {{"W1AW/KH6", "", "110", "31"},
               {"W1AW", "<CQZ:1>4", "291", "4"},
               {"W1AW/MM", "", nullptr, nullptr},
               {"", "", nullptr, nullptr}};
  for (const auto& c : cases) {
    std::memset(logedit::state().record.callsign, 0, sizeof logedit::state().record.callsign);
    std::memcpy(logedit::state().record.callsign, c.call, std::strlen(c.call));
    std::string kept = c.kept, v;
    logedit::fill_contact_place(kept);
    EXPECT_EQ(qso::kept_field(kept, "DXCC", v), c.dxcc != nullptr) << c.call;
    if (c.dxcc) {
      EXPECT_EQ(v, c.dxcc) << c.call;
    }
    if (c.cqz) {
      EXPECT_TRUE(qso::kept_field(kept, "CQZ", v) && v == c.cqz) << c.call << " " << kept;
    }
  }
}

class DxccLine : public qlogtest::BackendTest {};

TEST_P(DxccLine, NewOneNewBandNewModeAndNotNew) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar cty("QLOG_CTY", std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat");
  qlogtest::write_contacts({contact(1, "W1AW", 14.074f, "FT8"), contact(2, "W1AW", 7.030f, "CW"),
                            contact(3, "DL1ABC", 14.2f, "SSB")});
  data::reset_state();
  const std::string us = "   United States of America  CQ 5  ITU 8  NA";
  auto& t = sc.term;
  // One contact's fields up to the emission: each step checks the line.
  auto start = [&](const char* call) {
    t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter).type(call).key(ks::Enter);
  };
  auto to_emission = [&](const char* mhz, const char* em) {
    t.type(mhz).key(ks::Enter).key(ks::Enter).key(ks::Enter).type(em).key(ks::Enter);
  };
  t.key(ks::chr('a'));
  start("K1ABC");
  t.then([&] { EXPECT_EQ(row23(sc), us); });  // worked, no band or mode yet
  to_emission("21.074", "FT8");
  t.then([&] {
    EXPECT_EQ(row23(sc), us + std::string(13, ' ') + "NEW BAND");
    EXPECT_EQ(sc.term.attr(22, 57), 0x6F);
  });
  t.key(ks::Esc);
  t.then([&] { EXPECT_EQ(row23(sc), ""); });  // Esc takes the line with it

  t.key(ks::chr('a'));
  start("K2XX");
  to_emission("14.2", "SSB");
  t.then([&] { EXPECT_EQ(row23(sc), us + std::string(13, ' ') + "NEW MODE"); });
  t.key(ks::Esc);
  t.key(ks::chr('a'));
  start("VE3/K3XX");
  to_emission("7.025", "CW");
  t.then([&] { EXPECT_EQ(row23(sc), "   Canada  CQ 4  ITU 4  NA" + std::string(31, ' ') + "NEW ONE"); });
  t.key(ks::Esc);
  t.key(ks::chr('a'));
  start("W1AW/P");
  to_emission("7.040", "CW");
  t.then([&] { EXPECT_EQ(row23(sc), us); });  // worked there in CW: nothing new
  t.key(ks::Esc);
  t.key(ks::chr('a'));
  start("W1AW/MM");
  t.then([&] { EXPECT_EQ(row23(sc), "   DXCC: maritime mobile: no entity"); });
  t.key(ks::Esc);
  t.key(ks::Esc);
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST_P(DxccLine, InquireShowsTheContactAgainstTheRestOfTheLog) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar cty("QLOG_CTY", std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat");
  qlogtest::write_contacts({contact(1, "W1AW", 14.074f, "FT8"), contact(2, "W1AW", 7.030f, "CW"),
                            contact(3, "DL1ABC", 14.2f, "SSB")});
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::chr('i')).key(ks::Enter).key(ks::chr('e'));  // INQUIRE, exact contact number
  t.type("3").key(ks::Enter);
  // The only contact with Germany: it was the new one.
  t.then([&] {
    EXPECT_EQ(row23(sc), "   Fed. Rep. of Germany  CQ 14  ITU 28  EU" + std::string(15, ' ') + "NEW ONE");
  });
  t.key(ks::Esc).key(ks::Esc).key(ks::Esc);
  sc.run([] { logedit::run(); });
}

INSTANTIATE_TEST_SUITE_P(Backends, DxccLine, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(DxccLineNoFile, SaysWhyOnTheLine) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar server("QLOG_SERVER", std::nullopt);
  qlogtest::EnvVar cty("QLOG_CTY", sc.path("none.dat"));
  qlogtest::write_contacts({contact(1, "W1AW", 14.074f, "FT8")});
  data::reset_state();
  auto& t = sc.term;
  t.key(ks::chr('a'));
  t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter).type("K1ABC").key(ks::Enter);
  t.then([&] { EXPECT_NE(row23(sc).find("DXCC: QLOG_CTY names"), std::string::npos) << row23(sc); });
  t.key(ks::Esc).key(ks::Esc);
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
}

}  // namespace
