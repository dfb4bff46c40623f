// SPDX-License-Identifier: MIT
// btrv_bench [records] [folder]: on the same records, get next by key 2 (call
// sign), get equal and insert, through BTRV and through the same SQLite
// statements called directly; prints each rate and the ratio BTRV / direct.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "qso/contact.h"
#include "recmgr/keys.h"

namespace {

using qso::ContactRecord;
using bench::Clock;
using bench::seconds_since;

using bench::check;

using bench::create_log;

// Each side: insert the records once (timed), then walk and look up as
// often as asked. Rates are records per second.
struct ThroughBtrv {
  uint8_t pb[data::kPosBlockSize] = {};
  uint8_t key[64] = {};
  // Passed to BTRV by address, so the methods set it to the record length again before they insert
  // or start reading.
  uint16_t len = 0;
  ContactRecord buf;

  void open(const std::string& path) {
    create_log(path);
    std::string p = path;
    check(data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0), "open");
  }
  // Seconds for inserting [from, to).
  double insert(const ContactRecord* from, const ContactRecord* to) {
    auto t = Clock::now();
    // No transaction is opened around the calls: each record is an insert of its own, matched in
    // Direct by one BEGIN and COMMIT per record.
    for (const ContactRecord* rec = from; rec != to; rec++) {
      len = qso::kRecordLength;
      check(data::BTRV(data::B_INSERT, pb, const_cast<ContactRecord*>(rec), &len, key, 0), "insert");
    }
    return seconds_since(t);
  }
  double next(bool locked) {
    // The lock is asked for by adding B_WAIT to the operation code; adding 0 leaves a plain get.
    int lock = locked ? int(data::B_WAIT) : 0;
    auto t = Clock::now();
    size_t n = 0;
    len = qso::kRecordLength;
    int s = data::BTRV(data::B_GET_FIRST + lock, pb, &buf, &len, key, 2);
    // The first status other than 0 ends the walk, and n counts the gets that succeeded before it.
    for (; s == 0; s = data::BTRV(data::B_GET_NEXT + lock, pb, &buf, &len, key, 2)) n++;
    return double(n) / seconds_since(t);
  }
  double equal(bool locked, const std::vector<std::string>& probes) {
    int lock = locked ? int(data::B_WAIT) : 0;
    auto t = Clock::now();
    for (const std::string& c : probes) {
      // Clears what the previous probe left: after VE3ABC, copying K1XYZ alone would leave the key
      // reading K1XYZC.
      std::memset(key, 0, sizeof key);
      std::memcpy(key, c.data(), c.size());
      len = qso::kRecordLength;
      check(data::BTRV(data::B_GET_EQUAL + lock, pb, &buf, &len, key, 2), "get equal");
    }
    return double(probes.size()) / seconds_since(t);
  }
  ~ThroughBtrv() { data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0); }
};

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  // The persistent flag tells SQLite that the statement will be kept and run many times, as all of
  // these are.
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    bench::die(std::string(sql) + ": " + sqlite3_errmsg(db));
  return s;
}

// want is SQLITE_ROW where a row must come back and SQLITE_DONE where the statement must run to
// its end; any other result, an empty look-up included, ends the bench.
void step(sqlite3_stmt* s, int want) {
  if (sqlite3_step(s) != want) bench::die(sqlite3_errmsg(sqlite3_db_handle(s)));
}

// The statements the SQLite storage runs, on a log made the same way. A
// "locked" pass runs what a locked get runs: the seek in the index alone,
// then (after the lock) the read by row id.
struct Direct {
  sqlite3* db = nullptr;
  sqlite3_stmt *begin, *commit, *counter, *insert_row, *first, *after, *equal_key, *by_id;
  sqlite3_stmt *first_id, *after_id, *equal_id;  // index only, for the locked passes
  ContactRecord buf;

  void open(const std::string& path) {
    // Has to come first: it makes the file and its tables, and the open below has no create flag,
    // so it needs an existing file.
    create_log(path);
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Makes SQLite sync to disk on commit, so the insert rate includes the cost of durable writes.
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    begin = prepare(db, "BEGIN IMMEDIATE");
    commit = prepare(db, "COMMIT");
    // RETURNING sees the row after the update, so subtracting 1 gives the number as it stood
    // before: a next_seq of 5 becomes 6 and 5 is handed out.
    counter = prepare(db, "UPDATE meta SET next_seq = next_seq + 1 WHERE id = 1 RETURNING next_seq - 1");
    insert_row = prepare(db,
        "INSERT INTO records (id, rec, k0, s0, k1, s1, k2, s2, k3, s3, k4, s4, k5, s5, k6, s6)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    first = prepare(db, "SELECT id, s2, rec FROM records ORDER BY k2, s2 LIMIT 1");
    // Comparing the pair steps through records with the same call without skipping or repeating
    // one: after (K1ABC, 3) comes (K1ABC, 9), and only then the next call.
    after = prepare(db, "SELECT id, s2, rec FROM records WHERE (k2, s2) > (?1, ?2) ORDER BY k2, s2 LIMIT 1");
    equal_key = prepare(db, "SELECT id, s2, rec FROM records WHERE k2 = ?1 ORDER BY k2, s2 LIMIT 1");
    by_id = prepare(db, "SELECT rec, s0, s1, s2, s3, s4, s5, s6 FROM records WHERE id = ?1");
    // The three _id statements leave out rec, so the record's bytes must be fetched afterwards by
    // reread.
    first_id = prepare(db, "SELECT id, s2 FROM records ORDER BY k2, s2 LIMIT 1");
    after_id = prepare(db, "SELECT id, s2 FROM records WHERE (k2, s2) > (?1, ?2) ORDER BY k2, s2 LIMIT 1");
    equal_id = prepare(db, "SELECT id, s2 FROM records WHERE k2 = ?1 ORDER BY k2, s2 LIMIT 1");
  }
  double insert(const ContactRecord* from, const ContactRecord* to) {
    auto t = Clock::now();
    for (const ContactRecord* r = from; r != to; r++) {
      const ContactRecord& rec = *r;
      step(begin, SQLITE_DONE);
      sqlite3_reset(begin);
      step(counter, SQLITE_ROW);
      // Read before the reset, which ends the row the column belongs to.
      int64_t n = sqlite3_column_int64(counter, 0);
      sqlite3_reset(counter);
      sqlite3_stmt* s = insert_row;
      sqlite3_bind_int64(s, 1, n);
      // SQLITE_STATIC makes SQLite use the caller's memory without copying it; the record lies in
      // the caller's array and outlives the step.
      sqlite3_bind_blob(s, 2, &rec, qso::kRecordLength, SQLITE_STATIC);
      sqlite3_bind_int64(s, 3, rec.contactno);
      sqlite3_bind_blob(s, 5, rec.xdate, 6, SQLITE_STATIC);
      sqlite3_bind_blob(s, 7, rec.callsign, sizeof rec.callsign, SQLITE_STATIC);
      // Time and frequency go in as 64-bit integers made by ordered_double, so the index compares
      // them as integers.
      sqlite3_bind_int64(s, 9, recmgr::ordered_double(rec.begtime));
      sqlite3_bind_int64(s, 11, recmgr::ordered_double(rec.frequency));
      sqlite3_bind_blob(s, 13, &rec.sentqsl, 1, SQLITE_STATIC);
      sqlite3_bind_blob(s, 15, &rec.gotqsl, 1, SQLITE_STATIC);
      // Fills parameters 4, 6 and so on up to 16, which are s0 to s6, each with the same number as
      // the row id; the keys take the odd parameters from 3 to 15.
      for (int k = 0; k < 7; k++) sqlite3_bind_int64(s, 4 + 2 * k, n);
      step(s, SQLITE_DONE);
      sqlite3_reset(s);
      step(commit, SQLITE_DONE);
      sqlite3_reset(commit);
    }
    return seconds_since(t);
  }
  // Second half of a locked read: fetches the full record for an id found through the index. The
  // blob is copied out before the reset because its pointer is not valid after it.
  void reread(int64_t id) {
    sqlite3_bind_int64(by_id, 1, id);
    step(by_id, SQLITE_ROW);
    std::memcpy(&buf, sqlite3_column_blob(by_id, 0), qso::kRecordLength);
    sqlite3_reset(by_id);
  }
  double next(bool locked) {
    auto t = Clock::now();
    size_t n = 0;
    sqlite3_stmt* s = locked ? first_id : first;
    // The first round runs the statement without parameters; later rounds run the one that seeks
    // past the record just read. The loop ends when no row comes back.
    while (sqlite3_step(s) == SQLITE_ROW) {
      int64_t id = sqlite3_column_int64(s, 0);
      int64_t seq = sqlite3_column_int64(s, 1);
      if (locked) {
        sqlite3_reset(s);
        reread(id);
      } else {
        std::memcpy(&buf, sqlite3_column_blob(s, 2), qso::kRecordLength);
        sqlite3_reset(s);
      }
      n++;
      s = locked ? after_id : after;
      // Binds a pointer into buf, not a copy, so buf must keep the current call until the next
      // step has found its row. The record found then overwrites it and it is bound again.
      sqlite3_bind_blob(s, 1, buf.callsign, sizeof buf.callsign, SQLITE_STATIC);
      sqlite3_bind_int64(s, 2, seq);
    }
    sqlite3_reset(s);
    return double(n) / seconds_since(t);
  }
  double equal(bool locked, const std::vector<std::string>& probes) {
    sqlite3_stmt* s = locked ? equal_id : equal_key;
    auto t = Clock::now();
    for (const std::string& c : probes) {
      // Starts zeroed for each probe and is bound at full width, because blobs of different
      // lengths are never equal: a bare 5-byte K1XYZ would not match the padded key.
      char k[qso::kCallWidth] = {};
      std::memcpy(k, c.data(), c.size());
      sqlite3_bind_blob(s, 1, k, qso::kCallWidth, SQLITE_STATIC);
      step(s, SQLITE_ROW);
      int64_t id = sqlite3_column_int64(s, 0);
      if (!locked) std::memcpy(&buf, sqlite3_column_blob(s, 2), qso::kRecordLength);
      sqlite3_reset(s);
      if (locked) reread(id);
    }
    return double(probes.size()) / seconds_since(t);
  }
  ~Direct() {
    // Every statement is finalized before the close, since sqlite3_close refuses a connection that
    // still has statements. The pointers are set only in open, so it must have run.
    for (sqlite3_stmt* st :
         {begin, commit, counter, insert_row, first, after, equal_key, by_id, first_id, after_id, equal_id})
      sqlite3_finalize(st);
    sqlite3_close(db);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  // Text that is not a number comes out of atoi as 0 and so falls back to the default, as a
  // negative count does.
  if (count < 1) count = 100000;
  std::string dir = argc > 2 ? argv[2] : std::filesystem::current_path().string();
  char tmpl[4096];
  std::snprintf(tmpl, sizeof tmpl, "%s/btrv_bench_XXXXXX", dir.c_str());
  if (!mkdtemp(tmpl)) {
    std::perror("btrv_bench: mkdtemp");
    return 1;
  }
  std::string folder = tmpl;
  // Must happen before the logs are created: Direct opens its log as a local SQLite file, so
  // neither log may be made on a server.
  unsetenv("QLOG_SERVER");

  std::vector<ContactRecord> recs = bench::make_records(count);
  std::vector<std::string> probes = bench::make_probes(recs, count);

  double best[2][5] = {};  // [BTRV, direct][insert, next, next locked, equal, equal locked]
  {
    // The inner block makes both destructors close their logs before the folder is removed.
    ThroughBtrv b;
    Direct d;
    b.open(folder + "/BTRV.DAT");
    d.open(folder + "/DIRECT.DAT");
    // Inserts in turns too, a tenth at a time.
    double took[2] = {};
    for (int part = 0; part < 10; part++) {
      // Multiplying before dividing makes the ten parts meet exactly and cover all records: 105 of
      // them split at 0, 10, 21, 31 and so on up to 105.
      const ContactRecord* from = recs.data() + recs.size() * size_t(part) / 10;
      const ContactRecord* to = recs.data() + recs.size() * size_t(part + 1) / 10;
      took[0] += b.insert(from, to);
      took[1] += d.insert(from, to);
    }
    best[0][0] = double(recs.size()) / took[0];
    best[1][0] = double(recs.size()) / took[1];
    // Reads in turns, best of several: the machine may be busy with others.
    auto keep = [](double& slot, double rate) { slot = rate > slot ? rate : slot; };
    for (int round = 0; round < 5; round++) {
      for (bool locked : {false, true}) {
        keep(best[0][locked ? 2 : 1], b.next(locked));
        keep(best[1][locked ? 2 : 1], d.next(locked));
        keep(best[0][locked ? 4 : 3], b.equal(locked, probes));
        keep(best[1][locked ? 4 : 3], d.equal(locked, probes));
      }
    }
  }
  std::filesystem::remove_all(folder);

  std::printf("%d records, per second; reads best of 5 (ratio = BTRV time / direct time)\n", count);
  bench::print_heading(28);
  const char* names[] = {"insert (durable)", "get next by call sign", "  with the record lock",
                         "get equal by call sign", "  with the record lock"};
  // Prints the four reads first and the insert, slot 0, last. At 50,000 records per second through
  // BTRV and 100,000 direct, the ratio shown is 2.00.
  for (int i : {1, 2, 3, 4, 0})
    bench::print_rates(28, names[i], best[0][i], best[1][i]);
  return 0;
}
