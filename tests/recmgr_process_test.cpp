// SPDX-License-Identifier: MIT
// Several processes on one log: record locks that wait and give up, a dead
// holder's locks, lock-then-reread, and a writer killed at a random moment.
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>

#include "tests/recmgr_fixture.h"

namespace rmtest {
namespace {

using qso::ContactRecord;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// Runs body in a child process that never returns into the test. The
// child opens files of its own and never touches the ones it inherited
// (an open file's locks would be shared across the fork).
pid_t spawn(const std::function<int()>& body) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Never outlive a test that stopped early.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    int code = body();
    _exit(code);
  }
  return pid;
}

// The children of a test: reaped by the test, or killed and reaped when it
// stops early.
struct Children {
  std::vector<pid_t> pids;
  pid_t add(pid_t p) {
    if (p > 0) pids.push_back(p);
    return p;
  }
  int reap(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  ~Children() {
    for (pid_t p : pids) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
};

class RecmgrProcesses : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    make_log();
    ASSERT_EQ(pipe(ready), 0);
  }
  // Two records: 1 "K1A" and 2 "N1B".
  void make_log() {
    ASSERT_EQ(create(path, log_spec()), 0);
    File f;
    ASSERT_EQ(f.open(path), 0);
    ContactRecord a = contact(1, "K1A"), b = contact(2, "N1B");
    ASSERT_EQ(f.insert(&a), 0);
    ASSERT_EQ(f.insert(&b), 0);
    ASSERT_EQ(f.close(), 0);
  }
  void TearDown() override {
    close(ready[0]);
    close(ready[1]);
    EngineTest::TearDown();
  }
  // A child that locks record 1 (first by key 2), says so, then runs then().
  pid_t holder(const std::function<int(File&, ContactRecord&)>& then) {
    return kids.add(spawn([this, then] {
      File f;
      ContactRecord r;
      if (f.open(path) || f.get(data::B_GET_FIRST + data::B_WAIT, &r, 2) || r.contactno != 1) return 1;
      char c = 'L';
      if (write(ready[1], &c, 1) != 1) return 1;
      return then(f, r);
    }));
  }
  void wait_ready() {
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
  }
  // Stations at once: each opens the log in a child of its own, says it is
  // ready, and when all are, runs work(station, its log, tell), tell sending
  // one value back (false when it cannot), then closes the log. told gets
  // every value sent; every station must end with 0.
  template <class T>
  void at_once(int stations, const std::function<int(int, File&, const std::function<bool(const T&)>&)>& work,
               std::vector<T>& told) {
    int go[2], back[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(back), 0);
    for (int s = 0; s < stations; s++) {
      kids.add(spawn([&, s] {
        close(go[1]);
        close(back[0]);
        File f;
        if (f.open(path)) return 1;
        char c = 'R';
        if (write(ready[1], &c, 1) != 1) return 2;
        if (read(go[0], &c, 1) != 0) return 3;  // all start when the pipe closes
        auto tell = [&](const T& v) { return write(back[1], &v, sizeof v) == sizeof v; };
        if (int rc = work(s, f, tell)) return rc;
        return f.close();
      }));
    }
    close(go[0]);
    close(back[1]);
    for (int s = 0; s < stations; s++) ASSERT_NO_FATAL_FAILURE(wait_ready());
    close(go[1]);
    for (T v; read(back[0], &v, sizeof v) == sizeof v;) told.push_back(v);
    close(back[0]);
    while (!kids.pids.empty()) EXPECT_EQ(kids.reap(kids.pids.front()), 0);
  }
  int ready[2] = {-1, -1};
  Children kids;
};

TEST_P(RecmgrProcesses, HeldLockMakesAGetWaitThenGive84AndDiesWithItsHolder) {
  pid_t child = holder([](File&, ContactRecord&) {
    pause();
    return 0;
  });
  wait_ready();
  File f;
  ASSERT_EQ(f.open(path), 0);
  ContactRecord r;
  ASSERT_EQ(f.get(data::B_GET_LAST, &r, 2), 0);  // a position to keep
  auto t = Clock::now();
  EXPECT_EQ(f.get(data::B_GET_PREV + data::B_WAIT, &r, 2), 84);
  EXPECT_GE(since(t), 0.8);  // QLOG_LOCK_WAIT=1
  // The failed get kept the old position (record 2) and read nothing new.
  ASSERT_EQ(f.get(data::B_GET_PREV, &r, 2), 0);
  EXPECT_EQ(int(r.contactno), 1);
  EXPECT_EQ(f.update(&r, 2), 84);

  // Killed while we wait: the lock is ours long before the wait runs out.
  lock_wait.set("60");
  pid_t killer = kids.add(spawn([child] {
    sleep_ms(300);
    kill(child, SIGKILL);
    return 0;
  }));
  t = Clock::now();
  EXPECT_EQ(f.get(data::B_GET_FIRST + data::B_WAIT, &r, 2), 0);
  EXPECT_LT(since(t), 20.0);
  EXPECT_EQ(int(r.contactno), 1);
  EXPECT_EQ(kids.reap(killer), 0);
  EXPECT_EQ(kids.reap(child), 128 + SIGKILL);
}

TEST_P(RecmgrProcesses, ALockedGetReadsTheRecordAgainAfterItsWait) {
  // While we wait, the holder moves or deletes the record we were after:
  // the get must not hand back the stale copy, but the record now first.
  struct Case {
    const char* what;
    std::function<int(File&, ContactRecord&)> change;
    int want;
  };
  const Case cases[] = {
      {"call sign changed",
       [](File& f, ContactRecord& r) {
         std::memcpy(r.callsign, "ZZ9Z", 4);
         return f.update(&r, 2);
       },
       2},
      {"record deleted", [](File& f, ContactRecord&) { return f.remove(2); }, 2},
      {"other field changed",
       [](File& f, ContactRecord& r) {
         std::memcpy(r.comment1, "edited", 6);
         return f.update(&r, 2);
       },
       1},
  };
  lock_wait.set("60");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    path = dir + "/case" + std::to_string(n++) + ".DAT";
    make_log();
    pid_t child = holder([&c](File& f, ContactRecord& r) {
      sleep_ms(300);
      return c.change(f, r);
    });
    wait_ready();
    File f;
    ASSERT_EQ(f.open(path), 0);
    ContactRecord r;
    ASSERT_EQ(f.get(data::B_GET_FIRST + data::B_WAIT, &r, 2), 0);
    EXPECT_EQ(int(r.contactno), c.want);
    if (c.want == 1) {
      EXPECT_EQ(std::string(r.comment1, 6), "edited");
    }
    EXPECT_EQ(kids.reap(child), 0);
    ASSERT_EQ(f.close(), 0);
  }
}

TEST_P(RecmgrProcesses, KilledWriterLosesNothingItWasToldWasWritten) {
  std::mt19937 rng(unsigned(time(nullptr)));
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    int base = 1000000 * (round + 1);
    pid_t child = kids.add(spawn([&] {
      close(acks[0]);
      File f;
      if (f.open(path)) return 1;
      for (int i = base;; i++) {
        ContactRecord r = contact(i, "CRASH", "881231", i % 2400, 14.07f);
        if (f.insert(&r) != 0) return 2;
        if (write(acks[1], &i, sizeof i) != sizeof i) return 3;
      }
    }));
    close(acks[1]);
    // The first write is waited for, then the kill comes at a random moment.
    std::vector<int> acked;
    int n;
    ASSERT_EQ(read(acks[0], &n, sizeof n), ssize_t(sizeof n));
    acked.push_back(n);
    sleep_ms(int(rng() % 400));
    kill(child, SIGKILL);
    EXPECT_EQ(kids.reap(child), 128 + SIGKILL);
    while (read(acks[0], &n, sizeof n) == sizeof n) acked.push_back(n);
    close(acks[0]);
    ASSERT_GT(acked.size(), 0u);

    File f;
    ASSERT_EQ(f.open(path), 0);
    ContactRecord r;
    for (int i : acked) {
      f.set_key(&i, 4);
      ASSERT_EQ(f.get(data::B_GET_EQUAL, &r, 0), 0) << "lost " << i;
    }
    // At most the one insert it was killed in may have landed unacknowledged.
    ASSERT_EQ(f.get(data::B_GET_LAST, &r, 0), 0);
    EXPECT_GE(int(r.contactno), acked.back());
    EXPECT_LE(int(r.contactno), acked.back() + 1);
    // And the file takes writes again.
    ContactRecord more = contact(base - 1, "AFTER");
    EXPECT_EQ(f.insert(&more), 0);
    ASSERT_EQ(f.close(), 0);
  }
}

TEST_P(RecmgrProcesses, AStationWritingDuringBatchesWaitsForOneAndNeverSeesHalfOfOne) {
  constexpr int kBatches = 20, kBatch = 25, kFirst = 101;
  pid_t child = kids.add(spawn([&] {
    File f;
    if (f.open(path)) return 1;
    for (int b = 0; b < kBatches; b++) {
      if (f.trans(data::B_BEGIN_TRANS)) return 2;
      for (int i = 0; i < kBatch; i++) {
        ContactRecord r = contact(kFirst + b * kBatch + i, "BATCH");
        if (f.insert(&r)) return 3;
        sleep_ms(1);  // a batch long enough to be met
      }
      if (f.trans(data::B_END_TRANS)) return 4;
    }
    return 0;
  }));
  File f;
  ASSERT_EQ(f.open(path), 0);
  ContactRecord r;
  int own = -1, seen_batches = 0, last = 0;  // ours sort below every batch
  auto t = Clock::now();
  while (last < kFirst + kBatches * kBatch - 1 && since(t) < 60) {
    ASSERT_EQ(f.get(data::B_GET_LAST, &r, 0), 0);
    last = r.contactno;
    if (last >= kFirst) {
      ASSERT_EQ((last - kFirst + 1) % kBatch, 0) << "half a batch: " << last;
      seen_batches++;
    }
    // Our own contacts go in between the batches (QLOG_LOCK_WAIT=1 bounds the wait).
    ContactRecord mine = contact(own--, "STATION");
    ASSERT_EQ(f.insert(&mine), 0);
    sleep_ms(3);  // an operator types between contacts
  }
  EXPECT_EQ(kids.reap(child), 0);
  EXPECT_EQ(last, kFirst + kBatches * kBatch - 1);
  EXPECT_GT(seen_batches, 0);
}

// Stations adding at once, each contact numbered at the moment of its write:
// every station gets what it asks for at the first try, and the log holds
// every number from 1 on once, each with the contact its station was told.
TEST_P(RecmgrProcesses, ManyStationsAddingAtOnceGetEveryNumberOnce) {
  const int stations = GetParam() == "postgres" ? 64 : 16, each = 100;
  lock_wait.set("inf");  // a busy machine makes waits long, never wrong
  struct Told {
    int32_t station, serial, number;
  };
  std::vector<Told> told;
  ASSERT_NO_FATAL_FAILURE(at_once<Told>(
      stations,
      [&](int s, File& f, const std::function<bool(const Told&)>& tell) {
        for (int i = 0; i < each; i++) {
          char call[10];
          std::snprintf(call, sizeof call, "S%d", s);
          ContactRecord r = contact(0, call, "880101", i);
          uint16_t len = qso::kRecordLength;
          if (BTRV(data::B_INSERT + data::B_NEXT_NUMBER, f.pb, &r, &len, f.key, 0) != 0) return 4;
          if (!tell(Told{s, i, r.contactno})) return 5;
        }
        return 0;
      },
      told));
  std::map<int, Told> by_number;
  int twice = 0;
  for (const Told& t : told) twice += !by_number.emplace(t.number, t).second;
  EXPECT_EQ(twice, 0);
  const int total = 2 + stations * each;  // the two of make_log first
  ASSERT_EQ(int(by_number.size()), stations * each);
  EXPECT_EQ(by_number.begin()->first, 3);
  EXPECT_EQ(by_number.rbegin()->first, total);
  File f;
  ASSERT_EQ(f.open(path), 0);
  ContactRecord r;
  int expect = 1;
  for (int s = f.get(data::B_GET_FIRST, &r, 0); s == 0; s = f.get(data::B_GET_NEXT, &r, 0), expect++) {
    ASSERT_EQ(int(r.contactno), expect) << "skipped";
    if (expect < 3) continue;
    const Told& w = by_number[expect];
    char call[10];
    std::snprintf(call, sizeof call, "S%d", w.station);
    EXPECT_EQ(std::string(r.callsign, strnlen(r.callsign, sizeof r.callsign)), call) << expect;
    EXPECT_EQ(int(r.begtime), w.serial) << expect;
  }
  EXPECT_EQ(expect - 1, total);
}

// Stations of one multi-op contest take serials from one counter at once:
// no serial is given twice, and none is skipped while every take is used.
TEST_P(RecmgrProcesses, StationsTakingSerialsAtOnceNeverGetOneTwice) {
  const int stations = GetParam() == "postgres" ? 16 : 8, each = 50;
  lock_wait.set("inf");  // a busy machine makes waits long, never wrong
  std::vector<int64_t> told;
  ASSERT_NO_FATAL_FAILURE(at_once<int64_t>(
      stations,
      [&](int, File& f, const std::function<bool(const int64_t&)>& tell) {
        for (int i = 0; i < each; i++) {
          int64_t v = 0;
          if (f.take("STX CQ-WPX-CW", 0, 1000 + i, 0, &v) != 0) return 4;
          if (!tell(v)) return 5;
        }
        return 0;
      },
      told));
  std::map<int64_t, int> times;
  for (int64_t v : told) ++times[v];
  ASSERT_EQ(int(times.size()), stations * each) << "a serial given twice";
  EXPECT_EQ(times.begin()->first, 1);
  EXPECT_EQ(times.rbegin()->first, stations * each) << "a serial skipped";
}

// A long batch learns that a station waits to write, and lets it go first.
TEST_P(RecmgrProcesses, ABatchSeesAStationWaitingToWrite) {
  lock_wait.set("inf");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // The station first: a process must not fork with the log open.
  pid_t child = kids.add(spawn([&] {
    close(go[1]);
    File g;
    if (g.open(path)) return 1;
    char c = 'W';
    if (write(ready[1], &c, 1) != 1) return 2;
    if (read(go[0], &c, 1) != 1) return 3;
    ContactRecord r = contact(3, "WAITER");
    return g.insert(&r) == 0 ? 0 : 4;  // waits for the batch
  }));
  close(go[0]);
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  File f;
  ASSERT_EQ(f.open(path), 0);
  uint8_t waiting = 9;
  uint16_t len = 1;
  if (GetParam() != "sqlite") {
    EXPECT_EQ(BTRV(data::B_WRITERS_WAITING, f.pb, &waiting, &len, nullptr, 0), 1) << "a server cannot tell";
    close(go[1]);
    return;
  }
  ASSERT_EQ(BTRV(data::B_WRITERS_WAITING, f.pb, &waiting, &len, nullptr, 0), 0);
  EXPECT_EQ(waiting, 0);
  ASSERT_EQ(f.trans(data::B_BEGIN_TRANS), 0);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  // The station waits for the batch: look until it shows.
  auto t = Clock::now();
  do {
    len = 1;
    ASSERT_EQ(BTRV(data::B_WRITERS_WAITING, f.pb, &waiting, &len, nullptr, 0), 0);
    if (!waiting) sleep_ms(1);
  } while (!waiting && since(t) < 60);
  EXPECT_EQ(waiting, 1);
  ASSERT_EQ(f.trans(data::B_END_TRANS), 0);
  EXPECT_EQ(kids.reap(child), 0);
  len = 1;
  ASSERT_EQ(BTRV(data::B_WRITERS_WAITING, f.pb, &waiting, &len, nullptr, 0), 0);
  EXPECT_EQ(waiting, 0);
}

TEST_P(RecmgrProcesses, ABatchWriterKilledAnywhereLeavesItsFinishedBatchesAndNothingElse) {
  constexpr int kBatch = 50;
  std::mt19937 rng(unsigned(time(nullptr)));
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    int base = 1000000 * (round + 1);
    pid_t child = kids.add(spawn([&] {
      close(acks[0]);
      File f;
      if (f.open(path)) return 1;
      for (int b = 0;; b++) {
        if (f.trans(data::B_BEGIN_TRANS)) return 2;
        for (int i = 0; i < kBatch; i++) {
          ContactRecord r = contact(base + b * kBatch + i, "CRASH", "881231", i, 14.07f);
          if (f.insert(&r)) return 3;
        }
        if (f.trans(data::B_END_TRANS)) return 4;
        if (write(acks[1], &b, sizeof b) != sizeof b) return 5;
      }
    }));
    close(acks[1]);
    // The first batch is waited for (a busy machine may take longer than any
    // fixed time to open the log); the kill comes at a random moment after it.
    int first = -1;
    ASSERT_EQ(read(acks[0], &first, sizeof first), ssize_t(sizeof first));
    sleep_ms(int(rng() % 400));
    kill(child, SIGKILL);
    EXPECT_EQ(kids.reap(child), 128 + SIGKILL);
    int acked = first + 1, b;
    while (read(acks[0], &b, sizeof b) == sizeof b) acked = b + 1;
    close(acks[0]);
    ASSERT_GT(acked, 0);

    File f;
    ASSERT_EQ(f.open(path), 0);
    ContactRecord r;
    f.set_key(&base, 4);
    int found = 0;
    for (int s = f.get(data::B_GET_GE, &r, 0); s == 0; s = f.get(data::B_GET_NEXT, &r, 0)) {
      ASSERT_EQ(int(r.contactno), base + found);
      found++;
    }
    // Whole batches: every acknowledged one, and at most the one whose end
    // was on its way.
    EXPECT_EQ(found % kBatch, 0) << found;
    EXPECT_GE(found, acked * kBatch);
    EXPECT_LE(found, (acked + 1) * kBatch);
    ContactRecord more = contact(base - 1, "AFTER");
    EXPECT_EQ(f.insert(&more), 0);
    ASSERT_EQ(f.close(), 0);
  }
  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
}

// Stations that find no log and all create it at the same moment.
class RecmgrSqliteCreate : public EngineTest {};

TEST_P(RecmgrSqliteCreate, OneOfManyCreatesAtOnceWinsTheRestFindTheFile) {
  // Six opens and inserts queue behind the create: on a busy machine that
  // takes longer than the fixture's second, and waiting is what is tested.
  qlogtest::EnvVar wait{"QLOG_LOCK_WAIT", "60"};
  Children kids;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; i++)
    pids.push_back(kids.add(spawn([&] {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) return 99;  // all start when the pipe closes
      int s = create(path, log_spec());
      if (s != 0 && s != 59) return 100 + s;
      File f;
      ContactRecord r = contact(getpid(), "K1A");
      if (f.open(path) || f.insert(&r) || f.close()) return 98;
      return s == 0 ? 0 : 59;
    })));
  close(go[0]);
  close(go[1]);
  int won = 0;
  for (pid_t p : pids) {
    int code = kids.reap(p);
    EXPECT_TRUE(code == 0 || code == 59) << code;
    won += code == 0;
  }
  EXPECT_EQ(won, 1);
  File f;
  ASSERT_EQ(f.open(path), 0);
  ContactRecord r;
  int n = 0;
  for (int s = f.get(data::B_GET_FIRST, &r, 0); s == 0; s = f.get(data::B_GET_NEXT, &r, 0)) n++;
  EXPECT_EQ(n, 6);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, RecmgrSqliteCreate, ::testing::Values(std::string("sqlite")), backend_name);

INSTANTIATE_TEST_SUITE_P(Backends, RecmgrProcesses, ::testing::ValuesIn(qlogtest::backends()), backend_name);

}  // namespace
}  // namespace rmtest
