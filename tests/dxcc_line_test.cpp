// SPDX-License-Identifier: MIT
// logedit's DXCC line: the entity, zones and continent of the call typed in
// ADD or shown in INQUIRE, and whether it is a new one, band or mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "framework/data/datafile.h"
#include "qso/contact.h"
#include "qso/contact_log.h"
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

// Another station, on its own connection to the log, adds a contact, changes
// one below the highest number and deletes one while logedit keeps running:
// each counts at the next call typed here. A changed contact must not leave
// its old entity looking worked, nor its new one looking new.
TEST_P(DxccLine, WhatAnotherStationAddsChangesOrDeletesCounts) {
  qlogtest::Scenario sc;
  qlogtest::EnvVar cty("QLOG_CTY", std::string(QLOG_SOURCE_DIR) + "/share/qlog/cty.dat");
  qlogtest::write_contacts({contact(1, "DL1ABC", 14.2f, "SSB"), contact(2, "W1AW", 7.030f, "CW"),
                            contact(3, "K1ABC", 14.074f, "FT8")});
  data::reset_state();
  auto& t = sc.term;
  // The other station's write, made while logedit waits for a key.
  auto other = [](const std::function<void(qso::ContactLog&)>& write) {
    qso::ContactLog log;
    ASSERT_TRUE(log.open(qso::log_place(), qso::ContactLog::Open::Existing).ok());
    write(log);
  };
  auto find = [](qso::ContactLog& log, int32_t no) {
    ContactRecord probe{}, rec;
    probe.contactno = no;
    EXPECT_TRUE(log.equal(qso::Key::Number, probe, rec).ok());
    return rec;
  };
  auto typed = [&](const char* call, const char* mhz, const char* em) {
    t.key(ks::chr('a'));
    t.type("12/20/26").key(ks::Enter).type("1300").key(ks::Enter).type(call).key(ks::Enter);
    t.type(mhz).key(ks::Enter).key(ks::Enter).key(ks::Enter).type(em).key(ks::Enter);
  };
  struct Case {
    std::function<void(qso::ContactLog&)> write;  // none: the log as it is
    const char *call, *mhz, *em;
    std::string line;
  };
  const std::string us = "   United States of America  CQ 5  ITU 8  NA";
  const std::string japan = "   Japan  CQ 25  ITU 45  AS";
  const Case cases[] = {
      {nullptr, "JA1XX", "14.2", "SSB", japan + std::string(30, ' ') + "NEW ONE"},
      // Added: Japan worked; above the highest number counted.
      {[](qso::ContactLog& log) { ASSERT_TRUE(log.insert(contact(4, "JA1AA", 21.074f, "FT8")).ok()); },
       "JA2XX", "21.074", "FT8", japan},
      // Changed below the highest: Germany no longer worked, Brazil worked.
      {[&](qso::ContactLog& log) {
         ContactRecord r = find(log, 1);
         std::memcpy(r.callsign, "PY2ABC   ", 9);
         ASSERT_TRUE(log.update(r).ok());
       },
       "DL2XX", "14.2", "SSB", "   Fed. Rep. of Germany  CQ 14  ITU 28  EU" + std::string(15, ' ') + "NEW ONE"},
      {nullptr, "PY2XX", "14.2", "SSB", "   Brazil  CQ 11  ITU 15  SA"},
      // Deleted: the only contact with the United States on 40 m in CW.
      {[&](qso::ContactLog& log) {
         find(log, 2);
         ASSERT_TRUE(log.remove().ok());
       },
       "K2XX", "7.030", "CW", us + std::string(13, ' ') + "NEW BAND  NEW MODE"},
  };
  for (const Case& c : cases) {
    if (c.write) t.then([&] { other(c.write); });
    typed(c.call, c.mhz, c.em);
    t.then([&] { EXPECT_EQ(row23(sc), c.line) << c.call; });
    t.key(ks::Esc);
  }
  t.key(ks::Esc);
  sc.run([] { logedit::run(); });
  EXPECT_EQ(t.keys_left(), 0u);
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
