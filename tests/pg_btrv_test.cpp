// SPDX-License-Identifier: MIT
// A log shared by several stations on the test server, through BTRV as the
// programs call it: stations adding at once, record locks across processes,
// dropped connections, odd file names, dbstop.
#include <gtest/gtest.h>

#ifdef QLOG_HAVE_PG_STORAGE
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/data/btrv.h"
#include "qso/contact.h"
#include "recmgr/recmgr.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/backends.h"
#include "tests/support/contacts.h"

namespace {

using data::BTRV;
using qso::ContactRecord;

// One open log, as a station holds it.
struct Station {
  uint8_t pos[data::kPosBlockSize] = {};
  bool open = false;
  int open_log(const char* name) {
    char path[256];
    std::snprintf(path, sizeof path, "%s", name);
    uint16_t len = 0;
    int st = BTRV(data::B_OPEN, pos, nullptr, &len, path, 0);
    open = st == 0;
    return st;
  }
  ~Station() {
    if (open) close();
  }
  int close() {
    uint16_t len = 0;
    open = false;
    return BTRV(data::B_CLOSE, pos, nullptr, &len, nullptr, 0);
  }
  int get(int op, ContactRecord& r, int key = 0) {
    uint8_t keybuf[256] = {};
    if (op == data::B_GET_EQUAL + data::B_WAIT) std::memcpy(keybuf, &r.contactno, 4);
    uint16_t len = sizeof r;
    return BTRV(op, pos, &r, &len, keybuf, key);
  }
  int insert(ContactRecord& r) {
    uint8_t keybuf[256] = {};
    uint16_t len = sizeof r;
    return BTRV(data::B_INSERT, pos, &r, &len, keybuf, 0);
  }
  int unlock() {
    uint16_t len = 0;
    return BTRV(data::B_UNLOCK, pos, nullptr, &len, nullptr, 0);
  }
};

int create_log(const char* name) { return rmtest::create(name, rmtest::log_spec()); }

ContactRecord contact(int32_t n, const char* call) {
  return qlogtest::contact({.no = n, .date = "261220", .call = call, .freq = 14.2f});
}

// What logedit does for one new contact: the next number from get last on
// key 0 (then unlock), insert; a duplicate number starts again.
int add_like_logedit(Station& s, const char* call, int* retries) {
  for (;;) {
    ContactRecord last{};
    int st = s.get(data::B_GET_LAST + data::B_WAIT, last);
    int32_t next = st == 9 ? 1 : last.contactno + 1;
    if (st != 0 && st != 9) return st;
    s.unlock();
    ContactRecord r = contact(next, call);
    st = s.insert(r);
    if (st != 5) return st;  // anything but a duplicate number
    ++*retries;
  }
}

// Runs fn in a child process; returns its pid. The child's exit status is
// fn's result.
template <class Fn>
pid_t spawn(Fn fn) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = fn();
    recmgr::reset_state();
    _exit(rc);
  }
  return pid;
}

int exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PgBtrvTest : public qlogtest::ServerTest {
 protected:
  void TearDown() override {
    recmgr::reset_state();
    ServerTest::TearDown();
  }
  qlogtest::EnvVar lock_wait{"QLOG_LOCK_WAIT"};
};

TEST_F(PgBtrvTest, SixteenStationsAddAtOnceAndLoseNothing) {
  constexpr int kStations = 16, kEach = 1000;
  // Sixteen stations queue for the last contact's lock; on a loaded machine
  // one may wait past the default, and losing nothing is what is tested here.
  lock_wait.set("60");
  ASSERT_EQ(create_log("QLOG.DAT"), 0);
  auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> kids;
  for (int i = 0; i < kStations; ++i) {
    kids.push_back(spawn([i] {
      Station s;
      if (s.open_log("QLOG.DAT") != 0) return 100;
      char call[10];
      std::snprintf(call, sizeof call, "ST%d", i);
      int retries = 0;
      for (int n = 0; n < kEach; ++n)
        if (int st = add_like_logedit(s, call, &retries)) return st > 99 ? 99 : st;
      return s.close();
    }));
  }
  for (pid_t k : kids) EXPECT_EQ(exit_code(k), 0);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d stations added %d contacts each in %.2f s\n", kStations, kEach, secs);

  // Numbers 1..16000 by key 0, each once; every station's 1,000 are there.
  Station s;
  ASSERT_EQ(s.open_log("QLOG.DAT"), 0);
  ContactRecord r{};
  int per_station[kStations] = {};
  int32_t expect = 1;
  for (int st = s.get(data::B_GET_FIRST + data::B_WAIT, r); st == 0;
       st = s.get(data::B_GET_NEXT + data::B_WAIT, r), ++expect) {
    int32_t no = r.contactno;  // packed: no reference to it
    ASSERT_EQ(no, expect);
    int station = std::atoi(r.callsign + 2);
    ASSERT_TRUE(station >= 0 && station < kStations);
    ++per_station[station];
  }
  EXPECT_EQ(expect - 1, kStations * kEach);
  for (int n : per_station) EXPECT_EQ(n, kEach);
}

// A child that holds contact 1 locked and then waits for orders on a pipe:
// 'c' asks it to try again after its connection was cut (it answers with the
// status of that call and of the one after), 'q' to quit.
struct Holder {
  pid_t pid = -1;
  int to_child = -1, from_child = -1;

  void start() {
    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    pid = spawn([&] {
      close(down[1]);
      close(up[0]);
      Station s;
      ContactRecord r = contact(1, "");
      char ok = s.open_log("QLOG.DAT") == 0 && s.get(data::B_GET_EQUAL + data::B_WAIT, r) == 0 ? 'L' : 'F';
      if (write(up[1], &ok, 1) != 1) return 1;
      char cmd;
      while (read(down[0], &cmd, 1) == 1) {
        if (cmd == 'q') break;
        if (cmd == 'c') {
          unsigned char st[2];
          ContactRecord again = contact(1, "");
          st[0] = static_cast<unsigned char>(s.get(data::B_GET_EQUAL + data::B_WAIT, again));
          st[1] = static_cast<unsigned char>(s.get(data::B_GET_EQUAL + data::B_WAIT, again));
          if (write(up[1], st, 2) != 2) return 1;
        }
      }
      return 0;
    });
    close(down[0]);
    close(up[1]);
    to_child = down[1];
    from_child = up[0];
    char c = 0;
    ASSERT_EQ(read(from_child, &c, 1), 1);
    ASSERT_EQ(c, 'L');
  }
  ~Holder() {
    if (to_child >= 0) close(to_child);
    if (from_child >= 0) close(from_child);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

class PgLockTest : public PgBtrvTest {
 protected:
  void SetUp() override {
    PgBtrvTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(create_log("QLOG.DAT"), 0);
    Station s;
    ASSERT_EQ(s.open_log("QLOG.DAT"), 0);
    ContactRecord r = contact(1, "DL1ABC");
    ASSERT_EQ(s.insert(r), 0);
  }

  // The other station's locked read of contact 1.
  int read_one(Station& s) {
    ContactRecord r = contact(1, "");
    return s.get(data::B_GET_EQUAL + data::B_WAIT, r);
  }
};

TEST_F(PgLockTest, HeldRecordGives84AfterTheWait) {
  Holder h;
  h.start();
  Station s;
  ASSERT_EQ(s.open_log("QLOG.DAT"), 0);
  lock_wait.set("1");
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(read_one(s), 84);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count(), 0.9);
  // Without waiting for it, another record reads at once.
  ContactRecord r{};
  lock_wait.set("0");
  EXPECT_EQ(s.get(data::B_GET_FIRST, r), 0);  // no lock asked for
}

TEST_F(PgLockTest, KilledHolderFreesTheLockWithinASecond) {
  Holder h;
  h.start();
  Station s;
  ASSERT_EQ(s.open_log("QLOG.DAT"), 0);
  lock_wait.set("0");
  EXPECT_EQ(read_one(s), 84);
  kill(h.pid, SIGKILL);
  lock_wait.set("1");  // freed within this second, or 84
  EXPECT_EQ(read_one(s), 0);
}

TEST_F(PgLockTest, CutConnectionFreesTheLockAndReopens) {
  lock_wait.set("1");  // for the holder too
  Holder h;
  h.start();
  Station s;
  ASSERT_EQ(s.open_log("QLOG.DAT"), 0);
  lock_wait.set("0");
  EXPECT_EQ(read_one(s), 84);
  // A third connection ends the holder's session on the server.
  PGconn* admin = PQconnectdb(server.c_str());
  PGresult* r = PQexec(admin,
                       "SELECT count(pg_terminate_backend(pid)) FROM pg_locks "
                       "WHERE locktype = 'advisory' AND granted AND pid <> pg_backend_pid() "
                       "AND classid = '\"qlog:QLOG.DAT\"'::regclass");
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "1");
  PQclear(r);
  PQfinish(admin);
  lock_wait.set("1");
  EXPECT_EQ(read_one(s), 0);
  // The holder's next call finds the connection gone (20); the one after
  // that reconnects and meets our lock (84 after its wait).
  s.unlock();
  ASSERT_EQ(read_one(s), 0);
  char cmd = 'c';
  ASSERT_EQ(write(h.to_child, &cmd, 1), 1);
  unsigned char st[2] = {};
  ASSERT_EQ(read(h.from_child, st, 2), 2);
  EXPECT_EQ(st[0], 20);
  EXPECT_EQ(st[1], 84);
}

TEST_F(PgBtrvTest, OddFileNamesAreStoredSafelyOrRefused) {
  const char* stored[] = {"it's; DROP TABLE qlogfiles; --.DAT", "a \"quoted\" log.DAT",
                          "QLOG.DAT", "qlog.dat"};
  int32_t n = 0;
  for (const char* name : stored) {
    ASSERT_EQ(create_log(name), 0) << name;
    Station s;
    ASSERT_EQ(s.open_log(name), 0) << name;
    ContactRecord r = contact(++n, "K1ABC");
    EXPECT_EQ(s.insert(r), 0);
  }
  for (const char* name : stored) {
    Station s;
    ASSERT_EQ(s.open_log(name), 0) << name;
    ContactRecord r{};
    ASSERT_EQ(s.get(data::B_GET_FIRST + data::B_WAIT, r), 0) << name;
    ContactRecord next{};
    EXPECT_EQ(s.get(data::B_GET_NEXT + data::B_WAIT, next), 9) << name;  // one record each
  }
  // A name that cannot be one table name is refused, and nothing is made.
  std::string too_long(60, 'x');
  EXPECT_EQ(create_log(too_long.c_str()), 11);
  Station s;
  EXPECT_EQ(s.open_log(too_long.c_str()), 11);
  EXPECT_EQ(create_log("new\nline"), 11);
}

TEST_F(PgBtrvTest, StationsCreatingOneLogAtOnceGetOneLog) {
  std::vector<pid_t> kids;
  for (int i = 0; i < 6; ++i) kids.push_back(spawn([] { return create_log("NEW.DAT"); }));
  int made = 0, exists = 0;
  for (pid_t k : kids) {
    int st = exit_code(k);
    made += st == 0;
    exists += st == 59;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(exists, 5);
  Station s;
  EXPECT_EQ(s.open_log("NEW.DAT"), 0);
}

TEST_F(PgBtrvTest, UnreachableServerGives20) {
  const std::string bad[] = {"host=/nonexistent-socket-dir", server + " user=no_such_role"};
  for (const auto& b : bad) {
    backend.set(b);
    Station s;
    EXPECT_EQ(s.open_log("QLOG.DAT"), 20) << b;
    EXPECT_EQ(create_log("QLOG.DAT"), 20) << b;
  }
}

int run_dbstop() {
  std::string cmd = std::string(QLOG_BIN_DIR) + "/dbstop";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(PgBtrvTest, DbstopChecksTheServer) {
  EXPECT_EQ(run_dbstop(), 0);
  backend.set("host=/nonexistent-socket-dir");
  EXPECT_EQ(run_dbstop(), 20);
}

}  // namespace
#endif
