// SPDX-License-Identifier: MIT
// One call puts every state used so far back to its start: each layer hooks
// its own reset beside its state, so no list of layers can miss one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "framework/data/btrv.h"
#include "framework/data/datafile.h"
#include "platform/state_reset.h"
#include "qso/contact.h"
#include "qso/report_shell.h"
#include "programs/logedit/contact_screen.h"
#include "recmgr/recmgr.h"
#include "tests/support/scenario.h"

namespace {

TEST(StateReset, ProgramsAndTheRecordManagerGoBackToTheirStart) {
  qlogtest::Scenario sc;
  logedit::state().file = 5;
  logedit::state().mode_choice = 3;
  qso::report_shell().page = 9;
  int f = data::df_open(qso::kLogName, qso::kRecordLength, data::kCreateMissing,
                        qso::kLogKeys);
  ASSERT_GE(f, 0);
  uint8_t pos[data::kPosBlockSize];
  std::memcpy(pos, data::datafiles().files[f].position_block, sizeof pos);

  platform::reset_all_states();

  EXPECT_EQ(logedit::state().file, -1);
  EXPECT_EQ(logedit::state().mode_choice, 0);
  EXPECT_EQ(qso::report_shell().page, 1);
  EXPECT_FALSE(data::datafiles().files[f].in_use);
  // The record manager closed the file too: its position block opens nothing.
  uint8_t rec[qso::kRecordLength];
  uint8_t key[256] = {};
  uint16_t len = sizeof rec;
  EXPECT_EQ(data::BTRV(data::B_GET_FIRST, pos, rec, &len, key, 0), recmgr::S_NOT_OPEN);
}

}  // namespace
