// SPDX-License-Identifier: MIT
// pg_bench [records [rounds]]: on the log server named by QLOG_SERVER, get next by
// key 2 (call sign), get equal and insert, through BTRV and through the same
// libpq statements called directly; prints each rate and the ratio
// BTRV time / direct time. The logs it makes are removed at the end.
#include <cstdio>
#include <cstdlib>

#ifndef QLOG_HAVE_PG_STORAGE
// Weighs the record layer against bare libpq by making both do the same work on PostgreSQL logs of
// their own. Without that support the program is only a stub that fails; with it, main builds one
// set of records and probe call signs and passes them to through_btrv and direct. Each creates its
// log, inserts the records, then walks and probes them without and with locks, so the reads depend
// on the inserts coming first. Both return rates, of which main keeps the highest of each kind,
// and main drops the two logs once a round is over.
int main() {
  std::fprintf(stderr, "pg_bench: built without PostgreSQL support\n");
  return 1;
}
#else
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "qso/contact.h"
#include "recmgr/keys.h"
#include "recmgr/pg_storage.h"
#include "recmgr/place.h"

namespace {

using qso::ContactRecord;
using bench::Clock;
using bench::seconds_since;

struct Rates {
  double insert = 0, next = 0, next_locked = 0, equal = 0, equal_locked = 0;
};

using bench::check;

using bench::create_log;

// Creating and opening the log happen before the clock starts. The position block must be the same
// buffer from open to close, since BTRV keeps its place in the file there between calls.
Rates through_btrv(const std::string& name, const std::vector<ContactRecord>& recs,
                   const std::vector<std::string>& probes) {
  Rates r;
  create_log(name);
  uint8_t pb[data::kPosBlockSize] = {};
  uint8_t key[64] = {};
  uint16_t len = 0;
  std::string p = name;
  check(data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0), "open");

  auto t = Clock::now();
  for (const ContactRecord& rec : recs) {
    len = qso::kRecordLength;
    check(data::BTRV(data::B_INSERT, pb, const_cast<ContactRecord*>(&rec), &len, key, 0), "insert");
  }
  r.insert = double(recs.size()) / seconds_since(t);

  ContactRecord buf;
  // The lock is a bias added to the operation code: 0 gives the plain get, B_WAIT the locking one.
  for (int lock : {0, int(data::B_WAIT)}) {
    t = Clock::now();
    size_t n = 0;
    len = qso::kRecordLength;
    // A nonzero status ends the walk, be it the end of the file or an error, so the count below is
    // what tells a short walk from a full one.
    int s = data::BTRV(data::B_GET_FIRST + lock, pb, &buf, &len, key, 2);
    for (; s == 0; s = data::BTRV(data::B_GET_NEXT + lock, pb, &buf, &len, key, 2)) n++;
    if (n != recs.size()) std::fprintf(stderr, "pg_bench: walked %zu records\n", n);
    (lock ? r.next_locked : r.next) = double(n) / seconds_since(t);

    t = Clock::now();
    for (const std::string& c : probes) {
      // Clears what the last probe left: W1AW copied over VE3ABC would otherwise search for
      // W1AWBC.
      std::memset(key, 0, sizeof key);
      std::memcpy(key, c.data(), c.size());
      len = qso::kRecordLength;
      check(data::BTRV(data::B_GET_EQUAL + lock, pb, &buf, &len, key, 2), "get equal");
    }
    (lock ? r.equal_locked : r.equal) = double(probes.size()) / seconds_since(t);
  }
  check(data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0), "close");
  return r;
}

// The statements of the PostgreSQL storage, called with libpq directly.
struct Direct {
  PGconn* c = nullptr;

  // Sends every parameter in binary and asks for a binary result, hence the big-endian helpers
  // below. A null pointer becomes SQL NULL. A status other than the wanted one ends in die;
  // otherwise the caller owns the result and must PQclear it.
  PGresult* run(const char* stmt, std::vector<std::pair<const void*, int>> params, ExecStatusType want) {
    std::vector<const char*> v;
    std::vector<int> l, f;
    for (auto& p : params) {
      v.push_back(static_cast<const char*>(p.first));
      l.push_back(p.second);
      f.push_back(1);
    }
    PGresult* r = PQexecPrepared(c, stmt, int(v.size()), v.data(), l.data(), f.data(), 1);
    if (PQresultStatus(r) != want) bench::die(std::string(stmt) + ": " + PQresultErrorMessage(r));
    return r;
  }
  void prepare(const char* name, const std::string& sql) {
    PGresult* r = PQprepare(c, name, sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) bench::die(sql + ": " + PQresultErrorMessage(r));
    PQclear(r);
  }
};

// An int8 in the byte order the binary protocol wants, highest byte first: 258 becomes six zero
// bytes, then 1 and 2. Going through uint64_t keeps the shifts well defined for negative values.
struct Be8 {
  char b[8];
  explicit Be8(int64_t v) {
    uint64_t u = uint64_t(v);
    for (int i = 7; i >= 0; --i, u >>= 8) b[i] = char(u & 0xFF);
  }
};
struct Be4 {
  char b[4];
  explicit Be4(int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 3; i >= 0; --i, u >>= 8) b[i] = char(u & 0xFF);
  }
};

int64_t be8(const PGresult* r, int col) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, 0, col));
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | p[i];
  return int64_t(u);
}
int32_t be4(const PGresult* r, int col) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, 0, col));
  return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

Rates direct(const std::string& server, const std::string& name,
             const std::vector<ContactRecord>& recs, const std::vector<std::string>& probes) {
  Rates r;
  create_log(name);
  Direct d;
  d.c = PQconnectdb(server.c_str());
  if (PQstatus(d.c) != CONNECTION_OK) bench::die("cannot reach the log server");
  auto ident = [&](const std::string& s) {
    char* q = PQescapeIdentifier(d.c, s.data(), s.size());
    std::string out = q;
    PQfreemem(q);
    return out;
  };
  std::string t = ident("qlog:" + name), seq = ident("qlogs:" + name);
  // nextval takes its sequence as text, so the quoted identifier is quoted once more as a literal.
  char* lit = PQescapeLiteral(d.c, seq.data(), seq.size());
  std::string nextval = std::string("nextval(") + lit + "::regclass)";
  PQfreemem(lit);
  std::string cols = "rec", vals = "$1", ret = "id";
  // Each key takes two parameters after the record in $1: key 2 has its value in $6 and its
  // sequence number in $7. A NULL sequence number makes COALESCE draw a new one from the sequence.
  for (int k = 0; k < 7; ++k) {
    std::string ks = std::to_string(k);
    cols += ", k" + ks + ", s" + ks;
    vals += ", $" + std::to_string(2 + 2 * k) + ", COALESCE($" + std::to_string(3 + 2 * k) + "::bigint, " +
            nextval + ")";
    ret += ", s" + ks;
  }
  d.prepare("ins", "INSERT INTO " + t + " (" + cols + ") VALUES (" + vals + ") RETURNING " + ret);
  std::string head = "SELECT id, s2, rec FROM " + t;
  d.prepare("first", head + " ORDER BY k2, s2 LIMIT 1");
  // The pair is compared as a whole, so contacts with the same call are walked in order of s2:
  // after (W1AW, 5) comes (W1AW, 9), and only then a higher call.
  d.prepare("next", head + " WHERE (k2, s2) > ($1::bytea, $2::bigint) ORDER BY k2, s2 LIMIT 1");
  d.prepare("equal", head + " WHERE k2 = $1::bytea ORDER BY k2, s2 LIMIT 1");
  d.prepare("read", head + " WHERE id = $1");
  d.prepare("try", "SELECT pg_try_advisory_lock($1::int4, $2::int4)");
  d.prepare("unl", "SELECT pg_advisory_unlock($1::int4, $2::int4)");
  const char* tv = t.c_str();
  PGresult* o = PQexecParams(d.c, "SELECT $1::regclass::oid::int8", 1, nullptr, &tv, nullptr, nullptr, 0);
  // An oid is unsigned and an advisory lock key is a signed int4, so the bits are kept and the
  // sign may change: 3000000000 becomes -1294967296.
  Be4 lock_key(int32_t(uint32_t(std::strtoll(PQgetvalue(o, 0, 0), nullptr, 10))));
  PQclear(o);

  auto t0 = Clock::now();
  for (const ContactRecord& rec : recs) {
    Be8 k0(rec.contactno), k3(recmgr::ordered_double(rec.begtime)),
        k4(recmgr::ordered_double(double(rec.frequency)));
    std::vector<std::pair<const void*, int>> p{{&rec, qso::kRecordLength}};
    // Must follow the order of k0 to k6 in the INSERT. The call sign goes at its full field width,
    // padding included.
    const std::pair<const void*, int> keys[7] = {{k0.b, 8},           {rec.xdate, 6}, {rec.callsign, int(sizeof rec.callsign)},
                                                 {k3.b, 8},           {k4.b, 8},      {&rec.sentqsl, 1},
                                                 {&rec.gotqsl, 1}};
    for (const auto& k : keys) {
      p.push_back(k);
      p.push_back({nullptr, 0});
    }
    PQclear(d.run("ins", p, PGRES_TUPLES_OK));
  }
  r.insert = double(recs.size()) / seconds_since(t0);

  ContactRecord buf;
  for (bool lock : {false, true}) {
    // A locked get: seek, take the lock, read the record again, and give up
    // the lock of the record before.
    int32_t held = 0;
    auto take = [&](int32_t id) {
      Be4 i(id);
      PQclear(d.run("try", {{lock_key.b, 4}, {i.b, 4}}, PGRES_TUPLES_OK));
      PQclear(d.run("read", {{i.b, 4}}, PGRES_TUPLES_OK));
      if (held) {
        Be4 h(held);
        PQclear(d.run("unl", {{lock_key.b, 4}, {h.b, 4}}, PGRES_TUPLES_OK));
      }
      held = id;
    };
    t0 = Clock::now();
    size_t n = 0;
    PGresult* res = d.run("first", {}, PGRES_TUPLES_OK);
    while (PQntuples(res) == 1) {
      int32_t id = be4(res, 0);
      // Copied out of the result before PQclear frees it, as the next seek starts from this call
      // sign and sequence number.
      Be8 s(be8(res, 1));
      std::memcpy(&buf, PQgetvalue(res, 0, 2), qso::kRecordLength);
      PQclear(res);
      if (lock) take(id);
      n++;
      res = d.run("next", {{buf.callsign, int(sizeof buf.callsign)}, {s.b, 8}}, PGRES_TUPLES_OK);
    }
    PQclear(res);
    (lock ? r.next_locked : r.next) = double(n) / seconds_since(t0);

    t0 = Clock::now();
    for (const std::string& c : probes) {
      // bytea values of different lengths are never equal, so the call is padded with zeros to the
      // stored width.
      char k[qso::kCallWidth] = {};
      std::memcpy(k, c.data(), c.size());
      res = d.run("equal", {{k, qso::kCallWidth}}, PGRES_TUPLES_OK);
      int32_t id = be4(res, 0);
      std::memcpy(&buf, PQgetvalue(res, 0, 2), qso::kRecordLength);
      PQclear(res);
      // A repeated probe for the record already held skips the lock, the reread and the unlock.
      if (lock && id != held) take(id);
    }
    (lock ? r.equal_locked : r.equal) = double(probes.size()) / seconds_since(t0);
    // Advisory locks last as long as the session, so the last one held has to be given up here.
    PQclear(PQexec(d.c, "SELECT pg_advisory_unlock_all()"));
  }
  PQfinish(d.c);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (count < 1) count = 10000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (rounds < 1) rounds = 3;
  std::string server = recmgr::server_setting();
  if (server.empty()) bench::die("QLOG_SERVER must name the log server");
  // The process number keeps two runs at once from using the same log names.
  std::string tag = std::to_string(getpid());

  std::vector<ContactRecord> recs = bench::make_records(count);
  std::vector<std::string> probes = bench::make_probes(recs, count);

  // Rounds alternate which side goes first; the best rate of each counts,
  // since on a busy machine the scheduling of client and server processes
  // can halve a single run's rate.
  Rates d, b;
  // Each field is raised on its own, so the printed rates may come from different rounds.
  auto best = [](Rates& into, const Rates& r) {
    into.insert = std::max(into.insert, r.insert);
    into.next = std::max(into.next, r.next);
    into.next_locked = std::max(into.next_locked, r.next_locked);
    into.equal = std::max(into.equal, r.equal);
    into.equal_locked = std::max(into.equal_locked, r.equal_locked);
  };
  for (int round = 0; round < rounds; ++round) {
    std::string bname = "bench_btrv_" + tag + "_" + std::to_string(round);
    std::string dname = "bench_direct_" + tag + "_" + std::to_string(round);
    if (round % 2) {
      best(d, direct(server, dname, recs, probes));
      best(b, through_btrv(bname, recs, probes));
    } else {
      best(b, through_btrv(bname, recs, probes));
      best(d, direct(server, dname, recs, probes));
    }
    recmgr::drop_pg_storage(server, bname);
    recmgr::drop_pg_storage(server, dname);
  }

  std::printf("%d records on the log server, best of %d rounds, per second "
              "(ratio = BTRV time / direct time)\n", count, rounds);
  bench::print_heading(30);
  auto line = [](const char* what, double btrv, double dir) { bench::print_rates(30, what, btrv, dir); };
  line("get next by call sign", b.next, d.next);
  line("  with the lock (+ reread)", b.next_locked, d.next_locked);
  line("get equal by call sign", b.equal, d.equal);
  line("  with the lock (+ reread)", b.equal_locked, d.equal_locked);
  line("insert (committed)", b.insert, d.insert);
  return 0;
}
#endif
