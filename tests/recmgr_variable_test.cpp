// SPDX-License-Identifier: MIT
// The variable part of a record: what follows the record in a data buffer,
// stored, read back, kept, replaced and removed with it, on every back end;
// and a log of an earlier build given its column on open.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "recmgr/sqlite_maintenance.h"
#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

using qso::ContactRecord;
constexpr int kLen = qso::kRecordLength;

// The record followed by its variable part.
std::vector<uint8_t> buffer(const ContactRecord& r, const std::string& var) {
  std::vector<uint8_t> b(kLen + var.size());
  std::memcpy(b.data(), &r, kLen);
  std::memcpy(b.data() + kLen, var.data(), var.size());
  return b;
}

struct Got {
  int status = -1;
  ContactRecord rec{};
  std::string var;
};

// A get into a buffer of room bytes after the record.
Got get(File& f, int op, int key, size_t room = 65535 - kLen) {
  std::vector<uint8_t> b(kLen + room);
  uint16_t len = uint16_t(b.size());
  Got g;
  g.status = BTRV(op, f.pb, b.data(), &len, f.key, key);
  if (g.status == 0 || g.status == recmgr::S_SHORT_BUFFER) {
    std::memcpy(&g.rec, b.data(), kLen);
    g.var.assign(reinterpret_cast<const char*>(b.data()) + kLen, len - kLen);
  }
  return g;
}

int write(File& f, int op, const std::vector<uint8_t>& b) {
  uint16_t len = uint16_t(b.size());
  return BTRV(op, f.pb, const_cast<uint8_t*>(b.data()), &len, f.key, 0);
}

using RecmgrVariable = EngineTest;

TEST_P(RecmgrVariable, StoredWithTheRecordKeptReplacedAndRemovedWithIt) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  const std::string big(60000, 'x');
  const std::string vars[] = {"<GRIDSQUARE:4>JO62", "", std::string("<A:3>a\0b", 8), big};
  for (int i = 0; i < 4; i++) {
    ContactRecord c = contact(i + 1, "K1ABC");
    ASSERT_EQ(write(f, data::B_INSERT, buffer(c, vars[i])), 0) << i;
  }
  // By key 0 (contact number), one by one and as a run of unlocked gets.
  for (int op : {int(data::B_GET_FIRST), data::B_GET_FIRST + data::B_WAIT}) {
    SCOPED_TRACE(op);
    Got g = get(f, op, 0, 65535 - kLen);
    for (int i = 0; i < 4; i++) {
      ASSERT_EQ(g.status, 0) << i;
      EXPECT_EQ(int(g.rec.contactno), i + 1);
      EXPECT_EQ(g.var, vars[i]) << i;
      g = get(f, op + (data::B_GET_NEXT - data::B_GET_FIRST), 0, 65535 - kLen);
    }
    EXPECT_EQ(g.status, recmgr::S_END);
    f.unlock();
  }
  // A buffer of the record alone gets the record alone; a buffer too short
  // for the part gets what fits and says so.
  int32_t no = 1;
  f.set_key(&no, 4);
  Got g = get(f, data::B_GET_EQUAL, 0, 0);
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.var, "");
  g = get(f, data::B_GET_EQUAL, 0, 5);
  EXPECT_EQ(g.status, recmgr::S_SHORT_BUFFER);
  EXPECT_EQ(g.var, "<GRID");

  // Update: the record alone keeps the part; a longer buffer replaces it;
  // a single zero byte clears it.
  g = get(f, data::B_GET_EQUAL + data::B_WAIT, 0);
  g.rec.frequency = 14.074f;
  ASSERT_EQ(f.update(&g.rec, 0), 0);
  g = get(f, data::B_GET_EQUAL, 0);
  EXPECT_EQ(g.var, vars[0]);
  EXPECT_FLOAT_EQ(g.rec.frequency, 14.074f);
  ASSERT_EQ(write(f, data::B_UPDATE, buffer(g.rec, "<NAME:3>Bob")), 0);
  EXPECT_EQ(get(f, data::B_GET_EQUAL, 0).var, "<NAME:3>Bob");
  ASSERT_EQ(write(f, data::B_UPDATE, buffer(g.rec, std::string(1, '\0'))), 0);
  EXPECT_EQ(get(f, data::B_GET_EQUAL, 0).var, "");

  // Deleted with its record; a batch keeps it whole or not at all.
  no = 2;
  f.set_key(&no, 4);
  ASSERT_EQ(get(f, data::B_GET_EQUAL, 0).status, 0);
  no = 4;
  f.set_key(&no, 4);
  ASSERT_EQ(get(f, data::B_GET_EQUAL, 0).status, 0);
  ASSERT_EQ(f.remove(0), 0);
  ASSERT_EQ(f.trans(data::B_BEGIN_TRANS + data::B_DEFER_INSERTS), 0);
  ASSERT_EQ(write(f, data::B_INSERT, buffer(contact(5, "W1AW"), "<STATE:2>CT")), 0);
  ASSERT_EQ(f.trans(data::B_END_TRANS), 0);
  ASSERT_EQ(f.trans(data::B_BEGIN_TRANS), 0);
  ASSERT_EQ(write(f, data::B_INSERT, buffer(contact(6, "W1AW"), "<STATE:2>RI")), 0);
  ASSERT_EQ(f.trans(data::B_ABORT_TRANS), 0);
  std::vector<std::pair<int, std::string>> all;
  for (Got r = get(f, data::B_GET_FIRST, 0); r.status == 0; r = get(f, data::B_GET_NEXT, 0))
    all.push_back({int(r.rec.contactno), r.var});
  EXPECT_EQ(all, (std::vector<std::pair<int, std::string>>{
                     {1, ""}, {2, ""}, {3, vars[2]}, {5, "<STATE:2>CT"}}));
  ASSERT_EQ(f.close(), 0);
  if (GetParam() == "sqlite") {
    recmgr::CheckResult check;
    ASSERT_EQ(recmgr::check_sqlite_log(path, check, nullptr), recmgr::Res::Ok);
    EXPECT_EQ(check.fault_count, 0);
  }
}

// A log of an earlier build has no column for the part: the first open adds
// it, keeps every record as it was, and the log takes parts from then on.
TEST_P(RecmgrVariable, ALogOfAnEarlierBuildGetsItsColumnOnOpen) {
  ASSERT_EQ(create(path, log_spec()), 0);
  {
    File f;
    ASSERT_EQ(f.open(path), 0);
    for (int i = 1; i <= 3; i++) {
      ContactRecord c = contact(i, "DL1ABC");
      ASSERT_EQ(f.insert(&c), 0);
    }
    ASSERT_EQ(f.close(), 0);
  }
  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE records DROP COLUMN var; PRAGMA user_version = 1", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    recmgr::CheckResult check;
    ASSERT_EQ(recmgr::check_sqlite_log(path, check, nullptr), recmgr::Res::Ok) << "an earlier log checks";
    EXPECT_EQ(check.fault_count, 0);
  } else {
    ASSERT_TRUE(qlogtest::server_exec(std::getenv("QLOG_SERVER"), "ALTER TABLE \"qlog:" + path + "\" DROP COLUMN var"));
  }
  File f;
  ASSERT_EQ(f.open(path), 0);
  ASSERT_EQ(write(f, data::B_INSERT, buffer(contact(4, "DL1ABC"), "<CQZ:2>14")), 0);
  std::vector<std::pair<int, std::string>> all;
  for (Got r = get(f, data::B_GET_FIRST, 0); r.status == 0; r = get(f, data::B_GET_NEXT, 0)) {
    EXPECT_EQ(std::string(r.rec.callsign, 6), "DL1ABC");
    all.push_back({int(r.rec.contactno), r.var});
  }
  EXPECT_EQ(all, (std::vector<std::pair<int, std::string>>{{1, ""}, {2, ""}, {3, ""}, {4, "<CQZ:2>14"}}));
  ASSERT_EQ(f.close(), 0);
  ASSERT_EQ(f.open(path), 0) << "the converted log opens as a log";
  EXPECT_EQ(get(f, data::B_GET_LAST, 0).var, "<CQZ:2>14");
  ASSERT_EQ(f.close(), 0);
  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 2);
    sqlite3_finalize(s);
    sqlite3_close(db);
    recmgr::CheckResult check;
    ASSERT_EQ(recmgr::check_sqlite_log(path, check, nullptr), recmgr::Res::Ok);
    EXPECT_EQ(check.fault_count, 0) << (check.faults.empty() ? "" : check.faults[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrVariable, ::testing::ValuesIn(qlogtest::backends()), backend_name);

}  // namespace
}  // namespace rmtest
