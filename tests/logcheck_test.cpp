// SPDX-License-Identifier: MIT
// The whole-log check the fault tests, the fuzz targets and the crash
// campaign rely on: a sound log passes, a damaged one is found and said.
#include "tests/support/logcheck.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/data/btrv.h"

#include "recmgr/recmgr.h"
#include "tests/support/helpers.h"
#include "tests/support/scenario.h"
#include "tests/support/contacts.h"

namespace {

qso::ContactRecord contact(int32_t no, const char* call) {
  return qlogtest::contact({.no = no, .date = "261220", .call = call, .begin = 1200.0 + no, .sent = 'Y', .got = 'N'});
}

void sql(const std::string& path, const char* statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

struct LogCheckTest : ::testing::Test {
  void SetUp() override {
    qlogtest::write_contacts({contact(1, "W1AW"), contact(2, "K1ABC"), contact(3, "N2XYZ")});
    data::reset_state();
    recmgr::reset_state();
  }
  qlogtest::Scenario sc;
  std::string log = sc.path("QLOG.DAT");
};

TEST_F(LogCheckTest, ASoundLogPassesWithItsRecords) {
  auto c = qlogtest::check_log(log);
  EXPECT_TRUE(c.ok()) << c.problem;
  ASSERT_EQ(c.records.size(), 3u);
  EXPECT_EQ(int32_t{c.records[2].contactno}, 3);
}

// The call-sign column of contact 1 says "ZZ" while its record says W1AW.
// The check says so; a walk by call sign, which would find that record after
// N2XYZ again and again, ends with status 2 instead.
TEST_F(LogCheckTest, AKeyColumnThatDisagreesWithItsRecord) {
  sql(log, "UPDATE records SET k2 = x'5A5A00000000000000' WHERE id = (SELECT min(id) FROM records)");
  auto c = qlogtest::check_log(log);
  EXPECT_NE(c.problem.find("key column"), std::string::npos) << c.problem;

  uint8_t pb[data::kPosBlockSize] = {}, key[64] = {};
  qso::ContactRecord r{};
  uint16_t len = 0;
  ASSERT_EQ(data::BTRV(data::B_OPEN, pb, nullptr, &len, log.data(), 0), 0);
  for (int wait : {0, int(data::B_WAIT)}) {
    std::vector<int32_t> seen;
    len = sizeof r;
    int st = data::BTRV(data::B_GET_FIRST + wait, pb, &r, &len, key, 2);
    for (int i = 0; st == 0 && i < 10; ++i) {
      seen.push_back(int32_t{r.contactno});
      st = data::BTRV(data::B_GET_NEXT + wait, pb, &r, &len, key, 2);
    }
    EXPECT_EQ(st, 2);
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 3, 1}));
  }
  len = 0;
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

// The cells of the call-sign index overwritten on disk.
TEST_F(LogCheckTest, ADamagedIndexPageFailsTheIntegrityCheck) {
  sql(log, "PRAGMA journal_mode = DELETE");   // everything in the file itself
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(log.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'records_k2'", -1, &st,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  off_t page = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  int fd = open(log.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::string junk(64, '\x5a');
  // Cells sit at the end of their page.
  ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), page * 4096 - 64), ssize_t(junk.size()));
  close(fd);
  auto c = qlogtest::check_log(log);
  EXPECT_FALSE(c.ok());
}

}  // namespace
