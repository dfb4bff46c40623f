// SPDX-License-Identifier: MIT
// report_bench [records [rounds]]: listrep and fullrep writing the whole log to
// a file through the report shell on the scripted terminal, against sqlite3
// and psql writing the same rows; logcopy in both directions against a plain
// copy of the rows into a log made the same way. The server part runs when
// QLOG_TEST_SERVER names a log server (a schema of its own, left behind
// empty). Times are the best of the rounds (default 3).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "programs/fullrep/fullrep.h"
#include "programs/listrep/listrep.h"
#include "qso/contact.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/keys.h"
#include "tests/support/backends.h"
#include "tests/support/scenario.h"
#ifdef QLOG_HAVE_PG_STORAGE
#include <libpq-fe.h>

#include "recmgr/pg_storage.h"
#endif

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

using bench::check;

void fail(const char* what, const char* why) { bench::die(std::string(what) + ": " + why); }

// The log made through the record manager, so that its tables are the
// storage's own (whichever back end QLOG_SERVER selects).
void create_log(const std::string& name, recmgr::FileDef& def) {
  def = bench::log_def();
  bench::create_log(name);
}

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// Runs all the rounds and keeps the shortest time. The starting 1e30 would come back for zero
// rounds, which main rules out by raising rounds to at least 1.
double best_of(int rounds, const std::function<double()>& run) {
  double best = 1e30;
  for (int i = 0; i < rounds; i++) {
    double t = run();
    if (t < best) best = t;
  }
  return best;
}

double shell(const std::string& cmd) {
  auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) fail("command failed", cmd.c_str());
  return seconds_since(t);
}

// A plain copy into an SQLite log made by the record manager: every row in
// one transaction, the keys in the storage's own encoding.
void sqlite_rows_in(const std::string& path, const std::vector<ContactRecord>& recs) {
  recmgr::FileDef def;
  // QLOG_SERVER must be unset here, or the record manager would make the log on the server and
  // there would be no local file to open.
  create_log(path, def);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail(path.c_str(), "cannot open");
  std::string cols = "id, rec", vals = "?1, ?2";
  int n = def.layout.key_count;
  // Numbered parameters: ?1 is the row id and also the sequence number of each key, and key k has
  // its value in ?(3 + 2k), so key 2 is ?7.
  for (int k = 0; k < n; k++) {
    cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    vals += ", ?" + std::to_string(3 + 2 * k) + ", ?1";
  }
  sqlite3_stmt* s = nullptr;
  std::string sql = "INSERT INTO records (" + cols + ") VALUES (" + vals + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(sql.c_str(), sqlite3_errmsg(db));
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  // One KeyValue for each key, because SQLITE_STATIC makes SQLite keep the pointer and not a copy:
  // the bytes must stay unchanged until the step.
  recmgr::KeyValue v[recmgr::kMaxKeys];
  uint8_t raw[recmgr::kMaxKeyBytes];
  int64_t id = 0;
  for (const ContactRecord& rec : recs) {
    sqlite3_bind_int64(s, 1, ++id);
    sqlite3_bind_blob(s, 2, &rec, qso::kRecordLength, SQLITE_STATIC);
    for (int k = 0; k < n; k++) {
      recmgr::copy_key(def, k, reinterpret_cast<const uint8_t*>(&rec), raw);
      recmgr::encode_key(def, k, raw, v[k]);
      if (v[k].kind == recmgr::KeyKind::Int) sqlite3_bind_int64(s, 3 + 2 * k, v[k].i);
      else sqlite3_bind_blob(s, 3 + 2 * k, v[k].bytes, v[k].len, SQLITE_STATIC);
    }
    if (sqlite3_step(s) != SQLITE_DONE) fail("insert", sqlite3_errmsg(db));
    sqlite3_reset(s);
  }
  // These inserts go around the record manager, so its counter is moved past the last number used,
  // in the same transaction: after 100000 records next_seq is 100001.
  std::string meta = "UPDATE meta SET next_seq = " + std::to_string(id + 1);
  sqlite3_exec(db, meta.c_str(), nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("commit", sqlite3_errmsg(db));
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// One report program, all of the log to the file OUT.TXT, driven by keys.
double report_run(qlogtest::Scenario& sc, void (*program)(), long* bytes) {
  qlogtest::reset_all_layers();
  namespace ks = platform::ks;
  // Print the report, Disk, OUT; the Esc waits for the menu, not the poll.
  sc.term.key(ks::Enter).key(ks::chr('D')).type("OUT").key(ks::Enter);
  sc.term.then([] {}).key(ks::Esc);
  auto t = Clock::now();
  sc.run(program);
  double took = seconds_since(t);
  // Keys left over mean the program ended before it had gone through the script, so its time would
  // not be that of a whole report.
  if (sc.term.keys_left() != 0) fail("report", "keys left over");
  *bytes = file_size(sc.path("OUT.TXT"));
  return took;
}

// Runs the program inside this process, so unlike shell() it times no process start.
double logcopy_run(const char* direction, const char* file) {
  const char* argv[] = {"logcopy", direction, file, nullptr};
  std::FILE* null = std::fopen("/dev/null", "w");
  auto t = Clock::now();
  int rc = logcopy::run(3, const_cast<char**>(argv), null, stderr);
  double took = seconds_since(t);
  std::fclose(null);
  if (rc != 0) fail("logcopy", direction);
  return took;
}

using Program = std::pair<const char*, void (*)()>;
// The order matters: main takes listrep from place 0 and fullrep from place 1 of the lines made
// from this table.
const Program kPrograms[] = {{"listrep to a file", listrep::run}, {"fullrep to a file", fullrep::run}};

// Times are in seconds; dump is the plain side of the comparison. The logcopy lines leave the byte
// counts at 0, as print_lines does not show them.
struct Line {
  std::string what;
  double ours, dump;
  long ours_bytes, dump_bytes;
};

// For 100000 contacts, 2 s against 0.5 s prints a ratio of 4.00 and 50000 contacts/s.
void print_lines(int count, const char* title, const std::vector<Line>& lines) {
  std::printf("\n%s, %d contacts (seconds; ratio = ours / plain)\n", title, count);
  std::printf("%-34s %9s %9s %8s %12s\n", "", "ours", "plain", "ratio", "contacts/s");
  for (const Line& l : lines)
    std::printf("%-34s %9.3f %9.3f %8.2f %12.0f\n", l.what.c_str(), l.ours, l.dump, l.ours / l.dump,
                count / l.ours);
}

#ifdef QLOG_HAVE_PG_STORAGE
// The quotes keep the colon and the capitals, as in "qlog:QLOG.DAT". The memory from
// PQescapeIdentifier is freed here, so a copy is returned.
std::string quoted_table(PGconn* c, const std::string& log) {
  std::string name = "qlog:" + log;
  char* q = PQescapeIdentifier(c, name.data(), name.size());
  std::string out = q;
  PQfreemem(q);
  return out;
}

// All rows of the server log in one result, into a new local log.
double plain_from_server(const std::string& server, const std::string& path) {
  auto t = Clock::now();
  PGconn* c = PQconnectdb(server.c_str());
  if (PQstatus(c) != CONNECTION_OK) fail("server", PQerrorMessage(c));
  std::string sql = "SELECT rec FROM " + quoted_table(c, "QLOG.DAT") + " ORDER BY k0";
  // The last 1 asks for binary, so each value is the record's own bytes and can be copied straight
  // into a ContactRecord.
  PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) fail("select", PQerrorMessage(c));
  std::vector<ContactRecord> recs(size_t(PQntuples(r)));
  for (int i = 0; i < PQntuples(r); i++) std::memcpy(&recs[size_t(i)], PQgetvalue(r, i, 0), sizeof(ContactRecord));
  PQclear(r);
  PQfinish(c);
  // Changes the environment for the whole process: sqlite_rows_in has to make a local log, and
  // whatever needs the server setting must run before this function.
  unsetenv("QLOG_SERVER");
  sqlite_rows_in(path, recs);
  return seconds_since(t);
}

// All rows of the local log through COPY into a server log made the same way.
double plain_to_server(const std::string& server, const std::string& path, const std::string& log) {
  auto t = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT rec FROM records ORDER BY id", -1, &s, nullptr);
  std::vector<ContactRecord> recs;
  while (sqlite3_step(s) == SQLITE_ROW) {
    recs.emplace_back();
    // SQLite's blob pointer holds only until the next step, hence the copy.
    std::memcpy(&recs.back(), sqlite3_column_blob(s, 0), sizeof(ContactRecord));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);

  // Set before create_log, which then makes the log on the server.
  setenv("QLOG_SERVER", server.c_str(), 1);
  recmgr::FileDef def;
  create_log(log, def);
  PGconn* c = PQconnectdb(server.c_str());
  int n = def.layout.key_count;
  std::string cols = "rec";
  // The rows below must give their fields in this order; id is left to the server.
  for (int k = 0; k < n; k++) cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
  std::string sql = "COPY " + quoted_table(c, log) + " (" + cols + ") FROM STDIN";
  PGresult* r = PQexec(c, sql.c_str());
  if (PQresultStatus(r) != PGRES_COPY_IN) fail("copy", PQerrorMessage(c));
  PQclear(r);
  std::string buf;
  auto hex = [&](const uint8_t* p, int len) {
    static const char* d = "0123456789abcdef";
    // This starts bytea in hex form. COPY text treats a backslash as an escape, so two are sent
    // for one to arrive; a byte 0x4B then follows as 4b.
    buf += "\\\\x";
    for (int i = 0; i < len; i++) {
      buf += d[p[i] >> 4];
      buf += d[p[i] & 15];
    }
  };
  // One is enough here, unlike in sqlite_rows_in, as each key becomes text before the next is
  // encoded.
  recmgr::KeyValue v;
  uint8_t raw[recmgr::kMaxKeyBytes];
  int64_t seq = 0;
  for (const ContactRecord& rec : recs) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
    hex(p, qso::kRecordLength);
    ++seq;
    for (int k = 0; k < n; k++) {
      recmgr::copy_key(def, k, p, raw);
      recmgr::encode_key(def, k, raw, v);
      buf += '\t';
      if (v.kind == recmgr::KeyKind::Int) buf += std::to_string(v.i);
      else hex(v.bytes, v.len);
      buf += '\t' + std::to_string(seq);
    }
    buf += '\n';
    // Sending at a little over 64 KiB keeps the buffer small whatever the size of the log; the
    // rest goes after the loop.
    if (buf.size() > (1 << 16)) {
      PQputCopyData(c, buf.data(), int(buf.size()));
      buf.clear();
    }
  }
  PQputCopyData(c, buf.data(), int(buf.size()));
  PQputCopyEnd(c, nullptr);
  // The server's verdict on the rows comes only with this result, after the end of the copy.
  r = PQgetResult(c);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) fail("copy", PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
  return seconds_since(t);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count < 1) count = 100000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (rounds < 1) rounds = 1;
  unsetenv("QLOG_SERVER");
  setenv("QLOG_LOCK_WAIT", "5", 1);
  std::vector<ContactRecord> recs = bench::make_records(count);

  qlogtest::Scenario sc;
  // The scenario is made first: relative names here and sc.path() later must mean the same files.
  sqlite_rows_in("QLOG.DAT", recs);
  long bytes = 0, dump_bytes = 0;
  std::vector<Line> local;
  for (auto [name, program] : kPrograms) {
    double ours = best_of(rounds, [&] { return report_run(sc, program, &bytes); });
    double dump = best_of(rounds, [&] {
      // quote() writes the blob as hex text, which gives one line for each contact.
      return shell("sqlite3 -batch QLOG.DAT 'SELECT quote(rec) FROM records ORDER BY k0' > DUMP.TXT");
    });
    dump_bytes = file_size(sc.path("DUMP.TXT"));
    local.push_back({std::string(name) + " (sqlite3 dump)", ours, dump, bytes, dump_bytes});
  }
  std::printf("bytes written: listrep %ld, fullrep %ld, dump %ld\n", local[0].ours_bytes, local[1].ours_bytes, dump_bytes);
  print_lines(count, "Local log (SQLite)", local);

#ifdef QLOG_HAVE_PG_STORAGE
  const char* test_server = std::getenv("QLOG_TEST_SERVER");
  // Unset and empty count alike; the local figures are already printed, so this is a normal end.
  if (!test_server || !*test_server) {
    std::printf("\nQLOG_TEST_SERVER is not set: no server figures\n");
    return 0;
  }
  const std::string server = *qlogtest::backend_server("postgres");
  setenv("QLOG_SERVER", server.c_str(), 1);
  std::vector<Line> remote;
  // The copies, here and back, are timed once and not as the best of the rounds.
  double to = logcopy_run("--to-server", "QLOG.DAT");  // also makes the server log
  double plain_to = plain_to_server(server, sc.path("QLOG.DAT"), "PLAIN.DAT");
  recmgr::drop_pg_storage(server, "PLAIN.DAT");
  setenv("QLOG_SERVER", server.c_str(), 1);
  // Hands the connection string to the psql command through the environment, so it need not be
  // quoted into the command text.
  setenv("QB_SERVER", server.c_str(), 1);
  for (auto [name, program] : kPrograms) {
    double ours = best_of(rounds, [&] { return report_run(sc, program, &bytes); });
    double dump = best_of(rounds, [&] {
      return shell("psql -d \"$QB_SERVER\" -At -c 'SELECT rec FROM \"qlog:QLOG.DAT\" ORDER BY k0' > DUMP.TXT");
    });
    remote.push_back({std::string(name) + " (psql dump)", ours, dump, bytes, file_size(sc.path("DUMP.TXT"))});
  }
  // The local copy takes the server log's name, in a folder of its own.
  mkdir(sc.path("FROM").c_str(), 0755);
  // Has to come before plain_from_server, which unsets QLOG_SERVER.
  double from = logcopy_run("--from-server", "FROM/QLOG.DAT");
  double plain_from = plain_from_server(server, "PLAIN.DAT");
  remote.push_back({"logcopy --to-server (COPY)", to, plain_to, 0, 0});
  remote.push_back({"logcopy --from-server (one txn)", from, plain_from, 0, 0});
  // Dropped only now, since the reports, the dump and both copies back read it; the server is
  // passed as an argument because QLOG_SERVER is unset by then.
  recmgr::drop_pg_storage(server, "QLOG.DAT");
  unsetenv("QLOG_SERVER");
  print_lines(count, "Server log (PostgreSQL)", remote);
#endif
  return 0;
}
