// SPDX-License-Identifier: MIT
// logcopy between a local log and the test server: a round trip keeps every
// record and every key's order; nothing is overwritten; bad settings and
// arguments are refused with a message that never shows the password.
#include <gtest/gtest.h>

#ifdef QLOG_HAVE_PG_STORAGE
#include <libpq-fe.h>
#include <signal.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/logcopy/logcopy.h"
#include "recmgr/log_copy.h"
#include "recmgr/pg_storage.h"
#include "qso/kept.h"
#include "tests/recmgr_fixture.h"
#include "tests/support/backends.h"
#include "tests/support/cli.h"

namespace {

using qso::ContactRecord;
using rmtest::File;

// A plain connection of the test itself.
struct Admin {
  PGconn* c;
  explicit Admin(const std::string& server) : c(PQconnectdb(server.c_str())) {}
  ~Admin() { PQfinish(c); }
  std::string one(const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return v;
  }
};

using Result = qlogtest::CliResult;

using qlogtest::logcopy_run;

// Every record of the log, by each of its seven keys in turn.
std::vector<std::vector<std::string>> walk_all_keys(const std::string& path) {
  File f;
  std::vector<std::vector<std::string>> out;
  EXPECT_EQ(f.open(path), 0) << path;
  for (int k = 0; k < qso::kKeyCount; ++k) {
    std::vector<std::string> recs;
    ContactRecord r{};
    for (int st = f.get(data::B_GET_FIRST, &r, k); st == 0; st = f.get(data::B_GET_NEXT, &r, k))
      recs.emplace_back(reinterpret_cast<const char*>(&r), sizeof r);
    out.push_back(recs);
  }
  f.close();
  return out;
}

std::vector<uint8_t> stat_of(const std::string& path) {
  File f;
  EXPECT_EQ(f.open(path), 0);
  std::vector<uint8_t> spec(data::kSpecSize);
  uint16_t len = data::kSpecSize;
  EXPECT_EQ(data::BTRV(data::B_STAT, f.pb, spec.data(), &len, f.key, 0), 0);
  f.close();
  return spec;
}

// A local log as stored: every row's columns, byte for byte, in id order,
// then the counter of new rows and sequence numbers.
std::vector<std::string> stored(const std::string& path) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM records ORDER BY id", -1, &s, nullptr), SQLITE_OK);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      row += std::to_string(sqlite3_column_type(s, c)) + ":";
      const void* b = sqlite3_column_blob(s, c);
      row.append(static_cast<const char*>(b ? b : ""), size_t(sqlite3_column_bytes(s, c)));
      row += '|';
    }
    out.push_back(row);
  }
  sqlite3_finalize(s);
  s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT next_seq FROM meta", -1, &s, nullptr), SQLITE_OK);
  if (s && sqlite3_step(s) == SQLITE_ROW) out.push_back("next " + std::to_string(sqlite3_column_int64(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

class LogcopyTest : public qlogtest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(rmtest::make_folder("logcopy_test", dir));
    home = dir + "/QLOG.DAT";
  }
  void TearDown() override {
    recmgr::reset_state();
    ServerTest::TearDown();
    rmtest::remove_folder(dir);
  }

  // A local log whose keys have runs of duplicates, inserted out of order.
  void make_local_log(int n) {
    backend.set(std::nullopt);
    ASSERT_EQ(rmtest::create(home, rmtest::log_spec()), 0);
    File f;
    ASSERT_EQ(f.open(home), 0);
    ASSERT_EQ(f.trans(data::B_BEGIN_TRANS), 0);
    const char* calls[] = {"DL1ABC", "K1A", "G4XYZ", "K1A"};
    const char* dates[] = {"881231", "890101", "881231"};
    for (int i = 0; i < n; ++i) {
      int no = (i * 7) % n + 1;  // a permutation of 1..n
      ContactRecord r = rmtest::contact(no, calls[i % 4], dates[i % 3], (i % 5) * 100.0,
                                        i % 2 ? 14.2f : -0.0f, i % 3 ? 'Y' : 'N', 'N');
      std::snprintf(r.comment1, sizeof r.comment1, "contact %d", no);
      ASSERT_EQ(f.insert(&r), 0);
    }
    ASSERT_EQ(f.trans(data::B_END_TRANS), 0);
    f.close();
    backend.set(server);
  }

  std::string dir, home;
};

TEST_F(LogcopyTest, RoundTripKeepsEveryRecordAndKeyOrder) {
  make_local_log(50);
  backend.set(std::nullopt);
  auto original = walk_all_keys(home);
  auto spec = stat_of(home);
  backend.set(server);

  Result up = logcopy_run({"--to-server", home});
  ASSERT_EQ(up.rc, 0) << up.err;
  EXPECT_NE(up.out.find("50 records"), std::string::npos) << up.out;
  // Marked as this build's, as a create marks it: an earlier build refuses it.
  EXPECT_EQ(Admin(server).one("SELECT right(layout, 3) FROM qlogfiles WHERE name = 'QLOG.DAT'"), " v3");
  // On the server under the file's own name; keys 0..6 give the same order.
  EXPECT_EQ(walk_all_keys("QLOG.DAT")[0], original[0]);
  EXPECT_EQ(stat_of("QLOG.DAT"), spec);

  std::filesystem::create_directory(dir + "/back");
  std::string back = dir + "/back/QLOG.DAT";
  Result down = logcopy_run({"--from-server", back});
  ASSERT_EQ(down.rc, 0) << down.err;
  backend.set(std::nullopt);
  EXPECT_EQ(stat_of(back), spec);
  auto copied = walk_all_keys(back);
  for (int k = 0; k < qso::kKeyCount; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    ASSERT_EQ(copied[k].size(), original[k].size());
    if (k == 0) {
      EXPECT_EQ(copied[k], original[k]);
    }
    // Records with equal values in the other keys come back in key 0 order,
    // the order the copy inserted them: the values run in the same order.
    const data::KeySpec& ks = qso::kLogKeys[k];
    for (size_t i = 0; i < copied[k].size(); ++i)
      EXPECT_EQ(copied[k][i].substr(ks.offset, ks.length), original[k][i].substr(ks.offset, ks.length));
    std::vector<std::string> a = copied[k], b = original[k];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
}

TEST_F(LogcopyTest, NothingIsOverwrittenAndFailuresSaySo) {
  make_local_log(3);
  ASSERT_EQ(logcopy_run({"--to-server", home}).rc, 0);
  // Both targets exist now: refused, both left as they were.
  Result again = logcopy_run({"--to-server", home});
  EXPECT_EQ(again.rc, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  Result down = logcopy_run({"--from-server", home});
  EXPECT_EQ(down.rc, 1);
  EXPECT_EQ(walk_all_keys("QLOG.DAT")[0].size(), 3u);
  backend.set(std::nullopt);
  EXPECT_EQ(walk_all_keys(home)[0].size(), 3u);
  backend.set(server);

  // A missing source makes no target.
  Result missing = logcopy_run({"--from-server", dir + "/NONE.DAT"});
  EXPECT_EQ(missing.rc, 1);
  EXPECT_NE(missing.err.find("no such log"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/NONE.DAT"));
}

TEST_F(LogcopyTest, SettingsAndArgumentsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    const char* server;  // nullptr: unset
    int rc;
    const char* says;
  };
  const std::string secret = "host=/nonexistent-socket-dir password=Sekrit99";
  const Case cases[] = {
      {{"--help"}, "x", 0, "Usage: logcopy --to-server [FILE]"},
      {{"--version"}, nullptr, 0, "logcopy " QLOG_VERSION "\n"},
      {{}, "x", 2, "Usage"},
      {{"--sideways"}, "x", 2, "Usage"},
      {{"--to-server", "a", "b"}, "x", 2, "Usage"},
      {{"--to-server", "dir/"}, "x", 2, "must name a file"},
      {{"--to-server"}, nullptr, 2, "QLOG_SERVER is not set"},
      {{"--from-server"}, secret.c_str(), 1, "cannot be reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    backend.set(c.server ? std::optional<std::string>(c.server) : std::nullopt);
    Result r = logcopy_run(c.args);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Sekrit99"), std::string::npos);
  }
}

TEST_F(LogcopyTest, TheBuiltProgram) {
  make_local_log(4);
  std::string cmd = std::string(QLOG_BIN_DIR) + "/logcopy --to-server '" + home + "' >/dev/null";
  int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(walk_all_keys("QLOG.DAT")[0].size(), 4u);
  st = std::system((std::string(QLOG_BIN_DIR) + "/logcopy --help >/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Stops a running logcopy, cuts its server connections, lets it go on: the
// copy fails part way and must take its target back.
TEST_F(LogcopyTest, ACopyCutShortIsRemovedAgain) {
  make_local_log(1000);
  ASSERT_EQ(logcopy_run({"--to-server", home}).rc, 0);  // the server's copy to take home
  std::string app = "logcopy_cut_" + std::to_string(getpid());
  struct Case {
    const char* direction;
    std::string file;     // the local file given to logcopy
    std::string target;   // what must be gone afterwards
    bool target_on_server;
  };
  std::filesystem::create_directory(dir + "/up");
  const Case cases[] = {
      {"--from-server", dir + "/up/QLOG.DAT", dir + "/up/QLOG.DAT", false},
      {"--to-server", home, "QLOG.DAT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    if (c.target_on_server) {
      // Make room for the upload: the server log goes, the local one stays.
      ASSERT_EQ(recmgr::drop_pg_storage(server, "QLOG.DAT"), recmgr::Res::Ok);
    }
    std::string err = dir + "/err.txt";
    pid_t kid = fork();
    if (kid == 0) {
      std::string conninfo = server + " application_name=" + app;
      setenv("QLOG_SERVER", conninfo.c_str(), 1);
      if (!freopen(err.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(99);
      execl((std::string(QLOG_BIN_DIR) + "/logcopy").c_str(), "logcopy", c.direction, c.file.c_str(),
            static_cast<char*>(nullptr));
      _exit(98);
    }
    // The copy is held where it is under way: reading the server log (which
    // the test holds locked), or, with every row sent to the server, making
    // the new log's counter (whose name the test takes first). Once it
    // waits there, it is frozen.
    Admin a(server);
    a.one("BEGIN");
    a.one(c.target_on_server ? "CREATE SEQUENCE \"qlogs:QLOG.DAT\""
                             : "LOCK TABLE \"qlog:QLOG.DAT\" IN ACCESS EXCLUSIVE MODE");
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app +
                                "' AND wait_event_type = 'Lock' AND wait_event <> 'advisory'";  // not the catalog's
    Admin watch(server);
    for (int i = 0; i < 200000 && watch.one(waiting) == "0"; ++i) usleep(500);
    EXPECT_EQ(watch.one(waiting), "1");
    kill(kid, SIGSTOP);
    EXPECT_NE(a.one("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                    "WHERE application_name = '" + app + "'"),
              "0");
    kill(kid, SIGCONT);
    a.one("ROLLBACK");
    int st = 0;
    ASSERT_EQ(waitpid(kid, &st, 0), kid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    std::string msg;
    if (std::FILE* f = std::fopen(err.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) msg += buf;
      std::fclose(f);
    }
    EXPECT_NE(msg.find("was removed again"), std::string::npos) << msg;
    File f;
    if (c.target_on_server) {
      EXPECT_EQ(f.open("QLOG.DAT"), 12);
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.target));
      EXPECT_FALSE(std::filesystem::exists(c.target + ".lck"));
    }
  }
}

// Kept fields (with zero and high bytes), sequence numbers that updates
// changed, rows deleted at the end (the counter above the highest id left)
// and runs of equal values: a round trip gives the log back byte for byte,
// and the server's log walks and numbers on as the local one does.
TEST_F(LogcopyTest, KeptFieldsAndCountersGoBothWaysByteForByte) {
  make_local_log(40);
  backend.set(std::nullopt);
  {
    File f;
    ASSERT_EQ(f.open(home), 0);
    for (int no = 1; no <= 40; no += 3) {
      ContactRecord r{};
      f.set_key(&no, sizeof(int32_t));
      ASSERT_EQ(f.get(data::B_GET_EQUAL, &r, 0), 0);
      std::vector<uint8_t> buf(sizeof r);
      std::memcpy(buf.data(), &r, sizeof r);
      std::string kept;
      qso::append_kept(kept, "NOTES", std::string("a\0b\xFFz", 5));
      qso::append_kept(kept, "SIG", std::to_string(no));
      buf.insert(buf.end(), kept.begin(), kept.end());
      if (no % 2) r.gotqsl = 'Y', std::memcpy(buf.data(), &r, sizeof r);  // a key that moves on
      uint16_t len = uint16_t(buf.size());
      ASSERT_EQ(data::BTRV(data::B_UPDATE, f.pb, buf.data(), &len, f.key, 0), 0) << no;
    }
    for (int no : {40, 39, 12}) {
      ContactRecord r{};
      f.set_key(&no, sizeof(int32_t));
      ASSERT_EQ(f.get(data::B_GET_EQUAL, &r, 0), 0);
      ASSERT_EQ(f.remove(0), 0);
    }
    f.close();
  }
  auto original = stored(home);
  auto walks = walk_all_keys(home);
  backend.set(server);

  ASSERT_EQ(logcopy_run({"--to-server", home}).rc, 0);
  EXPECT_EQ(walk_all_keys("QLOG.DAT"), walks);
  Admin a(server);
  EXPECT_EQ("next " + a.one("SELECT pg_sequence_last_value('\"qlogs:QLOG.DAT\"') + 1"), original.back());
  EXPECT_EQ(a.one("SELECT count(*) FROM \"qlog:QLOG.DAT\" WHERE position('\\x610062ff7a'::bytea IN var) > 0"),
            "13");

  std::filesystem::create_directory(dir + "/back");
  const std::string back = dir + "/back/QLOG.DAT";
  Result down = logcopy_run({"--from-server", back});
  ASSERT_EQ(down.rc, 0) << down.err;
  EXPECT_NE(down.out.find("37 records"), std::string::npos) << down.out;
  EXPECT_EQ(stored(back), original);
  backend.set(std::nullopt);
  EXPECT_EQ(walk_all_keys(back), walks);
  Result check = logcopy_run({"--check", back});
  EXPECT_EQ(check.rc, 0) << check.out << check.err;
  // The copies number on as the original: the next after the highest.
  for (const std::string& log : {home, back}) {
    backend.set(std::nullopt);
    File f;
    ASSERT_EQ(f.open(log), 0);
    ContactRecord r = rmtest::contact(0, "W1AW", "900101", 0, 14.0f, 'N', 'N');
    uint16_t len = sizeof r;
    ASSERT_EQ(data::BTRV(data::B_INSERT + data::B_NEXT_NUMBER, f.pb, &r, &len, f.key, 0), 0);
    EXPECT_EQ(int32_t{r.contactno}, 39) << log;
    f.close();
  }
}

// The server goes away in the middle of a copy (after the first few
// thousand rows): the copy says so and leaves no target behind, on the
// server or beside the file, and the next copy finds the name free.
TEST_F(LogcopyTest, AServerGoneInTheMiddleLeavesNoTarget) {
  make_local_log(9000);
  ASSERT_EQ(logcopy_run({"--to-server", home}).rc, 0);  // the server log to take home
  // Long enough that the server still has rows to send when the gate shuts
  // (the copy reads ahead of its writes).
  Admin a(server);
  a.one("UPDATE \"qlog:QLOG.DAT\" SET var = decode(repeat('78', 4000), 'hex')");
  qlogtest::ServerGate gate;
  ASSERT_TRUE(gate.ok());
  const recmgr::Place local{"", dir + "/away/QLOG.DAT"}, far{gate.conninfo(), "AWAY.DAT"},
      shared{gate.conninfo(), "QLOG.DAT"};
  std::filesystem::create_directory(dir + "/away");
  struct Case {
    const char* what;
    recmgr::Place from, to;
  };
  const Case cases[] = {
      {"to the server", {"", home}, far},
      {"from the server", shared, local},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long copied = 0, shut_at = 0;
    recmgr::CopyStage stage{};
    recmgr::Status st = recmgr::copy_log(c.from, c.to, &copied, &stage, [&](long n) {
      if (shut_at == 0) gate.shut();
      shut_at = n;
    });
    gate.open();
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(st.code(), recmgr::S_NOT_LOADED) << st.describe();
    EXPECT_EQ(stage, recmgr::CopyStage::Copying);
    EXPECT_GT(shut_at, 0);
    if (c.to.shared()) {
      EXPECT_EQ(a.one("SELECT count(*) FROM qlogfiles WHERE name = 'AWAY.DAT'"), "0");
      EXPECT_EQ(a.one("SELECT to_regclass('\"qlog:AWAY.DAT\"') IS NULL AND to_regclass('\"qlogs:AWAY.DAT\"') IS NULL"),
                "t");
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/away")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{}) << "nothing beside the target";
    // And the name is free for the copy once the server is back.
    EXPECT_TRUE(recmgr::copy_log(c.from, c.to, &copied, &stage).ok());
    EXPECT_EQ(copied, 9000);
  }
}

// On a terminal, a long copy shows how many records it has copied, and the
// line is gone again before the summary.
TEST_F(LogcopyTest, ALongCopyShowsItsProgressOnATerminal) {
  make_local_log(9000);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::FILE* err = fdopen(slave, "w");
  std::FILE* out = std::tmpfile();
  std::string h = home;
  char* argv[] = {const_cast<char*>("logcopy"), const_cast<char*>("--to-server"), h.data(), nullptr};
  EXPECT_EQ(logcopy::run(3, argv, out, err), 0);
  std::fclose(err);
  std::fclose(out);
  std::string shown;
  char buf[4096];
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, size_t(n));
  close(master);
  EXPECT_NE(shown.find("\rlogcopy: 4096 records copied\033[K"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rlogcopy: 8192 records copied\033[K"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the line taken away at the end";
}

}  // namespace
#endif
