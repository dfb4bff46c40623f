// SPDX-License-Identifier: MIT
// The log's named counters (contest serials): each take goes on from the
// greater of the counter and the floor given, a pause starts a new series,
// counters are kept apart by name, a bad name is refused, and a log of an
// earlier build gets its counters on open.
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "recmgr/sqlite_maintenance.h"
#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

class RecmgrCounter : public EngineTest {};

TEST_P(RecmgrCounter, TakesGoOnFromTheGreaterOfCounterAndFloorAndAPauseStartsAfresh) {
  ASSERT_EQ(create(path, log_spec()), 0);
  File f;
  ASSERT_EQ(f.open(path), 0);
  struct Take {
    const char* name;
    int64_t floor, now, restart_before, want;
  };
  const Take takes[] = {
      {"STX CQ-WPX-CW", 0, 1000, 0, 1},      // a new counter
      {"STX CQ-WPX-CW", 0, 1001, 0, 2},
      {"STX CQ-WPX-CW", 40, 1002, 0, 41},    // contacts sent up to 40: on from there
      {"STX CQ-WPX-CW", 5, 1003, 0, 42},     // a floor below the counter counts for nothing
      {"STX ARRL-SS-CW", 0, 1004, 0, 1},     // another contest, its own series
      {"STX CQ-WPX-CW", 0, 9000, 5000, 1},   // last taken before 5000: a new series
      {"STX CQ-WPX-CW", 3, 9001, 5000, 4},   // and the floor raises it as before
      {"STX ARRL-SS-CW", 0, 9002, 0, 2},
  };
  for (const Take& t : takes) {
    int64_t v = 0;
    ASSERT_EQ(f.take(t.name, t.floor, t.now, t.restart_before, &v), 0) << t.name << " at " << t.now;
    EXPECT_EQ(v, t.want) << t.name << " at " << t.now;
  }
  // Kept in the log: another open goes on.
  ASSERT_EQ(f.close(), 0);
  ASSERT_EQ(f.open(path), 0);
  int64_t v = 0;
  ASSERT_EQ(f.take("STX CQ-WPX-CW", 0, 9100, 5000, &v), 0);
  EXPECT_EQ(v, 5);
  // A taken value left unused stays a gap inside an aborted batch too.
  ASSERT_EQ(f.trans(data::B_BEGIN_TRANS), 0);
  ASSERT_EQ(f.take("STX CQ-WPX-CW", 0, 9101, 5000, &v), 0);
  EXPECT_EQ(v, 6);
  ASSERT_EQ(f.trans(data::B_ABORT_TRANS), 0);
  ASSERT_EQ(f.take("STX CQ-WPX-CW", 0, 9102, 5000, &v), 0);
  EXPECT_EQ(v, 6) << "an aborted batch keeps nothing of its take";
  for (const std::string& bad : {std::string(), std::string("STX\x01"), std::string(65, 'A')})
    EXPECT_EQ(f.take(bad, 0, 9200, 0, &v), recmgr::S_BAD_KEY_LENGTH) << bad.size();
  ASSERT_EQ(f.close(), 0);
}

// A log made before the counters: the first open makes them (a server log:
// the first take), in one transaction, and the log checks as sound.
TEST_P(RecmgrCounter, ALogOfAnEarlierBuildGetsItsCountersOnOpen) {
  ASSERT_EQ(create(path, log_spec()), 0);
  {
    File f;
    ASSERT_EQ(f.open(path), 0);
    qso::ContactRecord c = contact(1, "DL1ABC");
    ASSERT_EQ(f.insert(&c), 0);
    int64_t v = 0;
    ASSERT_EQ(f.take("STX DX-SERIAL", 0, 50, 0, &v), 0);  // the counters made, then taken away
    ASSERT_EQ(f.close(), 0);
  }
  recmgr::reset_state();
  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE counters", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  } else {
    ASSERT_TRUE(qlogtest::server_exec(std::getenv("QLOG_SERVER"), "DROP TABLE \"qlogt:" + path + "\""));
  }
  File f;
  ASSERT_EQ(f.open(path), 0);
  int64_t v = 0;
  ASSERT_EQ(f.take("STX DX-SERIAL", 7, 100, 0, &v), 0);
  EXPECT_EQ(v, 8);
  ASSERT_EQ(f.close(), 0);
  if (GetParam() == "sqlite") {
    recmgr::CheckResult check;
    ASSERT_EQ(recmgr::check_sqlite_log(path, check, nullptr), recmgr::Res::Ok);
    EXPECT_EQ(check.fault_count, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrCounter, ::testing::ValuesIn(qlogtest::backends()), backend_name);

}  // namespace
}  // namespace rmtest
