// SPDX-License-Identifier: MIT
// The PostgreSQL storage under the engine, against the test server that
// ./run-tests starts: log names, record locks between sessions, lost
// connections, an unreachable server, and the seeks the engine relies on.
#include <gtest/gtest.h>

#ifdef QLOG_HAVE_PG_STORAGE
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recmgr/storage.h"
#include "tests/support/backends.h"

namespace {

using recmgr::Found;
using recmgr::KeyKind;
using recmgr::Layout;
using recmgr::Res;
using recmgr::Row;
using recmgr::SeekOp;
using recmgr::Storage;

// Eight-byte records: a unique integer key and a four-byte text key that
// allows duplicates.
Layout layout() {
  Layout l;
  l.record_length = 8;
  l.key_count = 2;
  l.keys[0] = {KeyKind::Int, 8, true};
  l.keys[1] = {KeyKind::Blob, 4, false};
  return l;
}

std::vector<uint8_t> spec() {
  std::vector<uint8_t> s(recmgr::kSpecBytes, 0);
  s[0] = 8;
  return s;
}

struct Rec {
  uint8_t bytes[8] = {};
  Row row;
  Rec(int32_t n, const char* tag) {
    std::memcpy(bytes, &n, 4);
    std::memcpy(bytes + 4, tag, std::min<size_t>(4, std::strlen(tag)));
    row.record = bytes;
    row.keys[0].kind = KeyKind::Int;
    row.keys[0].i = n;
    row.keys[1].kind = KeyKind::Blob;
    row.keys[1].len = 4;
    std::memcpy(row.keys[1].bytes, bytes + 4, 4);
    row.seq[0] = row.seq[1] = recmgr::kNewSequence;
  }
};

// A plain connection of the test itself, in the test's schema.
struct Admin {
  PGconn* c;
  explicit Admin(const std::string& server) : c(PQconnectdb(server.c_str())) {}
  ~Admin() { PQfinish(c); }
  std::string one(const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0)
                                                                             : "<" + std::string(PQresultErrorMessage(r)) + ">";
    PQclear(r);
    return v;
  }
};

class PgStorageTest : public qlogtest::ServerTest {
 protected:
  std::unique_ptr<Storage> make(const std::string& name) {
    EXPECT_EQ(recmgr::create_pg_storage(server, name, spec(), layout()), Res::Ok) << name;
    return open(name);
  }
  std::unique_ptr<Storage> open(const std::string& name) {
    std::unique_ptr<Storage> s;
    EXPECT_EQ(recmgr::open_pg_storage(server, name, s), Res::Ok) << name;
    if (s) {
      EXPECT_EQ(s->attach(layout()), Res::Ok);
    }
    return s;
  }
};

TEST_F(PgStorageTest, OddFileNamesAreStoredAsNamesNeverRun) {
  const char* names[] = {
      "it's.dat",     "a\"b.DAT", "x; DROP TABLE qlogfiles; --", "with space.DAT",
      "back\\slash",  "$1",       "qlogfiles",                    "') OR 1=1 --",
      "QLOG.DAT",     "qlog.dat",
  };
  int n = 0;
  for (const char* name : names) {
    auto s = make(name);
    ASSERT_TRUE(s) << name;
    Rec r(++n, "ab");
    int64_t id = 0;
    EXPECT_EQ(s->insert(r.row, &id), Res::Ok) << name;
    Found f;
    EXPECT_EQ(s->read(id, 0, f), Res::Ok) << name;
    EXPECT_EQ(std::memcmp(f.record.data(), r.bytes, 8), 0) << name;
    EXPECT_EQ(s->spec(), spec());
    EXPECT_EQ(recmgr::create_pg_storage(server, name, spec(), layout()), Res::Exists) << name;
  }
  // Every log kept its own one record; the catalog is whole.
  Admin a(server);
  EXPECT_EQ(a.one("SELECT count(*) FROM qlogfiles"), std::to_string(n));
  n = 0;
  for (const char* name : names) {
    auto s = open(name);
    ASSERT_TRUE(s);
    Found f;
    ASSERT_EQ(s->seek(0, SeekOp::Last, nullptr, 0, f), Res::Ok);
    int32_t v;
    std::memcpy(&v, f.record.data(), 4);
    EXPECT_EQ(v, ++n) << name;
  }
}

// Relations in this test's own schema: tests running at the same time make
// tables of their own elsewhere in the database.
constexpr const char* kOwnRelations =
    "SELECT count(*) FROM pg_class WHERE relnamespace = current_schema()::regnamespace";

TEST_F(PgStorageTest, NamesThatCannotBeTablesAreRefused) {
  const std::string names[] = {"", std::string(51, 'a'), "tab\there", "line\nfeed",
                               "del\x7f", "caf\xc3\xa9"};
  Admin a(server);
  std::string before = a.one(kOwnRelations);
  for (const auto& name : names) {
    EXPECT_EQ(recmgr::create_pg_storage(server, name, spec(), layout()), Res::BadName) << name;
    std::unique_ptr<Storage> s;
    EXPECT_EQ(recmgr::open_pg_storage(server, name, s), Res::BadName) << name;
  }
  EXPECT_EQ(a.one(kOwnRelations), before);
  // The longest name that fits is a log like any other.
  EXPECT_TRUE(make(std::string(50, 'z')));
}

TEST_F(PgStorageTest, MissingLogAndWrongLayout) {
  std::unique_ptr<Storage> s;
  EXPECT_EQ(recmgr::open_pg_storage(server, "none.dat", s), Res::NoSuchFile);  // no catalog yet
  make("one.dat");
  EXPECT_EQ(recmgr::open_pg_storage(server, "none.dat", s), Res::NoSuchFile);
  ASSERT_EQ(recmgr::open_pg_storage(server, "one.dat", s), Res::Ok);
  Layout other = layout();
  other.keys[1].unique = true;
  EXPECT_EQ(s->attach(other), Res::NotLog);
}

TEST_F(PgStorageTest, UnreachableServerOrRefusedLogin) {
  const std::string bad[] = {"host=/nonexistent-socket-dir connect_timeout=2",
                             server + " user=no_such_role"};
  for (const auto& b : bad) {
    std::unique_ptr<Storage> s;
    EXPECT_EQ(recmgr::open_pg_storage(b, "QLOG.DAT", s), Res::NotStarted);
    EXPECT_EQ(recmgr::create_pg_storage(b, "QLOG.DAT", spec(), layout()), Res::NotStarted);
    EXPECT_EQ(recmgr::stop_pg_server(b), 20);
  }
  EXPECT_EQ(recmgr::stop_pg_server(server), 0);
}

TEST_F(PgStorageTest, SeeksOrderDuplicatesBySequence) {
  auto s = make("seek.dat");
  ASSERT_TRUE(s);
  // Three "KA" rows and one "KB"; ids in insertion order.
  Rec rows[] = {{10, "KA"}, {20, "KB"}, {30, "KA"}, {40, "KA"}};
  int64_t ids[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(s->insert(rows[i].row, &ids[i]), Res::Ok);
  EXPECT_LT(rows[0].row.seq[1], rows[2].row.seq[1]);
  Found f;
  ASSERT_EQ(s->seek(1, SeekOp::Equal, &rows[0].row.keys[1], 0, f), Res::Ok);
  EXPECT_EQ(f.id, ids[0]);
  // Walk the run of KA by (value, sequence), then on to KB and the end.
  int64_t expect[] = {ids[2], ids[3], ids[1]};
  for (int64_t want : expect) {
    Rec cur(0, "");
    std::memcpy(&cur.row.keys[1].bytes, f.record.data() + 4, 4);
    int64_t seq = f.seq;
    ASSERT_EQ(s->seek(1, SeekOp::After, &cur.row.keys[1], seq, f), Res::Ok);
    EXPECT_EQ(f.id, want);
  }
  EXPECT_EQ(s->seek(1, SeekOp::After, &rows[1].row.keys[1], f.seq, f), Res::NotFound);
  ASSERT_EQ(s->seek(1, SeekOp::Before, &rows[0].row.keys[1], rows[3].row.seq[1], f), Res::Ok);
  EXPECT_EQ(f.id, ids[2]);
  ASSERT_EQ(s->seek(1, SeekOp::Last, nullptr, 0, f), Res::Ok);
  EXPECT_EQ(f.id, ids[1]);
  Rec kaa(0, "KAA");
  ASSERT_EQ(s->seek(1, SeekOp::AtLeast, &kaa.row.keys[1], 0, f), Res::Ok);
  EXPECT_EQ(f.id, ids[1]);

  // A unique key taken: refused, nothing changed.
  Rec dup(20, "ZZ");
  int64_t id;
  EXPECT_EQ(s->insert(dup.row, &id), Res::Duplicate);
  EXPECT_EQ(s->update(ids[0], dup.row), Res::Duplicate);

  // Update: a kept sequence stays, a new one moves the row to the end of
  // its run; a removed id is gone.
  Rec moved(10, "KA");
  moved.row.seq[0] = recmgr::kKeepSequence;
  moved.row.seq[1] = recmgr::kNewSequence;
  ASSERT_EQ(s->update(ids[0], moved.row), Res::Ok);
  EXPECT_EQ(moved.row.seq[0], rows[0].row.seq[0]);
  EXPECT_GT(moved.row.seq[1], rows[3].row.seq[1]);
  ASSERT_EQ(s->seek(1, SeekOp::Equal, &rows[0].row.keys[1], 0, f), Res::Ok);
  EXPECT_EQ(f.id, ids[2]);
  EXPECT_EQ(s->remove(ids[2]), Res::Ok);
  EXPECT_EQ(s->remove(ids[2]), Res::NotFound);
  EXPECT_EQ(s->update(ids[2], moved.row), Res::NotFound);
  EXPECT_EQ(s->read(ids[2], 0, f), Res::NotFound);

  // A unique value removed and added again by someone else comes after the
  // gap it left, even though the value is the same.
  ASSERT_EQ(s->remove(ids[1]), Res::Ok);
  Rec again(20, "KC");
  ASSERT_EQ(s->insert(again.row, &id), Res::Ok);
  ASSERT_EQ(s->seek(0, SeekOp::After, &rows[1].row.keys[0], rows[1].row.seq[0], f), Res::Ok);
  EXPECT_EQ(f.id, id);
  ASSERT_EQ(s->seek(0, SeekOp::Before, &again.row.keys[0], again.row.seq[0], f), Res::Ok);
  EXPECT_EQ(f.id, ids[0]);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(PgStorageTest, RecordLocksConflictBetweenOpenFiles) {
  auto a = make("lock.dat");
  auto b = open("lock.dat");
  auto other = make("other.dat");
  ASSERT_TRUE(a && b && other);
  EXPECT_EQ(a->lock(1, 0), Res::Ok);
  EXPECT_EQ(a->lock(1, 0), Res::Ok);  // held already
  EXPECT_EQ(b->lock(1, 0), Res::Locked);
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(b->lock(1, 0.3), Res::Locked);
  EXPECT_GE(seconds_since(t), 0.25);
  EXPECT_EQ(b->lock(2, 0), Res::Ok);      // another record
  EXPECT_EQ(other->lock(1, 0), Res::Ok);  // the same id in another log
  a->unlock(1);  // once, though locked twice
  EXPECT_EQ(b->lock(1, 0), Res::Ok);
  EXPECT_EQ(a->lock(1, 0), Res::Locked);
  b.reset();  // closing frees its locks
  EXPECT_EQ(a->lock(1, 0), Res::Ok);
  EXPECT_EQ(a->lock(2, 0), Res::Ok);
}

TEST_F(PgStorageTest, CutConnectionFreesLocksAndReopens) {
  auto a = make("cut.dat");
  auto b = open("cut.dat");
  ASSERT_TRUE(a && b);
  Rec r(1, "x");
  int64_t id;
  ASSERT_EQ(a->insert(r.row, &id), Res::Ok);
  ASSERT_EQ(a->lock(id, 0), Res::Ok);
  Admin admin(server);
  EXPECT_EQ(admin.one("SELECT count(pg_terminate_backend(pid)) FROM pg_locks WHERE locktype = "
                      "'advisory' AND granted AND objid = " + std::to_string(id) +
                      " AND classid = '\"qlog:cut.dat\"'::regclass"),
            "1");
  EXPECT_EQ(b->lock(id, 1.0), Res::Ok);  // free within a second
  Found f;
  EXPECT_EQ(a->read(id, 0, f), Res::NotStarted);  // the call that finds it gone
  EXPECT_EQ(a->read(id, 0, f), Res::Ok);     // the next one reconnects
  EXPECT_EQ(a->lock(id, 0), Res::Locked);    // and holds nothing any more
  Rec r2(2, "y");
  EXPECT_EQ(a->insert(r2.row, &id), Res::Ok);
}

}  // namespace
#endif
