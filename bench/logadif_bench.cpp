// SPDX-License-Identifier: MIT
// logadif_bench [contacts]: logadif import of the contacts into an empty
// local log and into the log server (QLOG_SERVER, else QLOG_TEST_SERVER),
// and export of them, against the same number of plain inserts in one
// transaction through SQLite (and libpq) directly and a sqlite3 dump of the
// rows; ADX export against ADI. Prints the rates, the ratios and whether the
// goals are met.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "programs/logadif/logadif.h"
#include "qso/adif.h"
#include "recmgr/keys.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
#ifdef QLOG_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

using bench::die;
using bench::peak_kb;

// Contacts that are all different by call sign, date, begin time and band.
std::vector<ContactRecord> contacts(int n) {
  // make_records supplies the other fields, and the loop overwrites only what makes contacts
  // distinct or fills the report and mode fields.
  std::vector<ContactRecord> recs = bench::make_records(n);
  for (int i = 0; i < n; i++) {
    ContactRecord& r = recs[size_t(i)];
    // The hour changes with each contact and the minute after every 24, so 1440 contacts use up a
    // day. Contact 100000 gets 16 * 100 + 26 = 1626.
    r.begtime = double(i % 24 * 100 + i / 24 % 60);
    r.endtime = r.begtime;
    r.hisrst = 599;
    r.myrst = 589;
    r.power = 100;
    // Only the letters are copied, without a terminating zero, since the record's fields have
    // fixed widths.
    std::memcpy(r.emission, i % 2 ? "FT8" : "CW", i % 2 ? 3 : 2);
    char day[8];
    // The date moves on every 1440 contacts, through 28 days, 12 months and 20 years, so no month
    // length matters. Contact 100000 falls on day 69, which gives 800314. Date and time together
    // repeat only after 20 * 336 * 1440 = 9,676,800 contacts.
    std::snprintf(day, sizeof day, "%02d%02d%02d", 80 + i / 24 / 60 / 336 % 20, 1 + i / 24 / 60 / 28 % 12,
                  1 + i / 24 / 60 % 28);
    std::memcpy(r.xdate, day, 6);
  }
  return recs;
}

// With kept: ten fields the record cannot hold in each record.
void write_adif(const std::string& path, const std::vector<ContactRecord>& recs, bool kept = false) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + path);
  std::string buf;
  std::vector<std::string> warnings;
  adif::write_header(buf, "20240101 000000");
  for (const ContactRecord& r : recs) {
    adif::write_contact(r, buf, warnings);
    if (kept) {
      // Relies on write_contact ending each record with exactly the six characters "<EOR>" and a
      // newline. The text appended next closes the record again in the same way.
      buf.resize(buf.size() - 6);  // before <EOR>
      buf += "<GRIDSQUARE:6>JO62qm <MY_GRIDSQUARE:4>FN31 <NAME:4>Hans <QTH:6>Berlin <STATE:2>BE "
             "<CQZ:2>14 <ITUZ:2>28 <DXCC:3>230 <CONT:2>EU <APP_BENCH_SEQ:5>12345 <EOR>\n";
    }
    // Writing out in pieces of about 64 kB keeps the buffer small however many contacts there are;
    // the last piece is written after the loop.
    if (buf.size() > 65536) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
}

// One run of the program in the current folder; seconds.
double timed_run(std::vector<std::string> args) {
  // run() expects the program name as argv[0], so callers pass only the real arguments.
  args.insert(args.begin(), "logadif");
  // Normal output is discarded so that a terminal's speed does not enter the time; errors still
  // reach stderr.
  std::FILE* null = std::fopen("/dev/null", "w");
  double s = bench::timed_run(std::move(args), [&](int argc, char** argv) {
    return logadif::run(argc, argv, stdin, null, stderr);
  });
  std::fclose(null);
  return s;
}

// The log's own table, made by the record manager, filled with plain
// inserts in one transaction; seconds.
double sqlite_direct(const std::string& path, const std::vector<ContactRecord>& recs) {
  bench::create_log(path);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("sqlite open");
  // Makes the commit wait for the disk, so the time includes the cost of storing the contacts
  // durably.
  sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  // ?1 is bound once per row and serves as the id and as all seven s columns; ?3 to ?9 are the
  // keys k0 to k6.
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO records (id, rec, k0, s0, k1, s1, k2, s2, k3, s3, k4, s4, k5, s5, k6, s6)"
                         " VALUES (?1, ?2, ?3, ?1, ?4, ?1, ?5, ?1, ?6, ?1, ?7, ?1, ?8, ?1, ?9, ?1)",
                         -1, &s, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(db));
  // Creating the log, opening it and preparing the statement are done by now; the timer covers
  // only the transaction, its commit included.
  auto t = Clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  int64_t id = 1;
  for (const ContactRecord& r : recs) {
    sqlite3_bind_int64(s, 1, id++);
    // SQLITE_STATIC makes SQLite read the caller's bytes without copying them, so the record must
    // stay in place until the step is done. It does, because recs is not changed in the loop.
    sqlite3_bind_blob(s, 2, &r, qso::kRecordLength, SQLITE_STATIC);
    sqlite3_bind_int64(s, 3, r.contactno);
    sqlite3_bind_blob(s, 4, r.xdate, 6, SQLITE_STATIC);
    sqlite3_bind_blob(s, 5, r.callsign, sizeof r.callsign, SQLITE_STATIC);
    sqlite3_bind_int64(s, 6, recmgr::ordered_double(r.begtime));
    sqlite3_bind_int64(s, 7, recmgr::ordered_double(r.frequency));
    sqlite3_bind_blob(s, 8, &r.sentqsl, 1, SQLITE_STATIC);
    sqlite3_bind_blob(s, 9, &r.gotqsl, 1, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
    // Without the reset, SQLite would refuse the next contact's bindings.
    sqlite3_reset(s);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  double secs = seconds_since(t);
  // The statement has to go first: sqlite3_close refuses to close a connection that still has one.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return secs;
}

// One line of the result table. The texts are held as bare pointers, so they must outlive the row;
// main passes literals.
struct Row {
  const char* what;
  double ours, direct;  // contacts per second; direct 0 when there is none
  const char* against;
};

void print(const std::vector<Row>& rows) {
  std::printf("%-16s %12s %12s %7s  %s\n", "", "logadif", "direct", "ratio", "(ratio = logadif time / direct time)");
  for (const Row& r : rows) {
    // Both figures are rates, so the ratio of times is the inverse ratio of rates: 50000 for
    // logadif against 100000 direct prints 2.00, twice the time.
    if (r.direct > 0)
      std::printf("%-16s %12.0f %12.0f %7.2f  against %s\n", r.what, r.ours, r.direct, r.direct / r.ours, r.against);
    else
      std::printf("%-16s %12.0f %12s %7s  %s\n", r.what, r.ours, "-", "-", r.against);
  }
}

#ifdef QLOG_HAVE_LIBPQ
// A connection whose run() ends the benchmark on any status but the wanted one. The caller owns
// the result and must PQclear it, and a statement that returns rows needs PGRES_TUPLES_OK as want.
// Nothing is closed automatically: main calls PQfinish.
struct Server {
  PGconn* c = nullptr;
  std::string schema;
  PGresult* run(const std::string& sql, ExecStatusType want = PGRES_COMMAND_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != want) die(sql + ": " + PQresultErrorMessage(r));
    return r;
  }
};

// Plain inserts into a table like the log's, one transaction; seconds.
double pg_direct(Server& s, const std::vector<ContactRecord>& recs) {
  // The names carry no schema, so the table, sequence and indexes land in the one main has put on
  // the search path.
  PQclear(s.run("CREATE TABLE direct (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, rec bytea NOT NULL" +
                bench::key_columns(" NOT NULL") + ")"));
  PQclear(s.run("CREATE SEQUENCE direct_seq"));
  // The indexes exist before the first insert, so the timed inserts pay for keeping them up to
  // date.
  PQclear(s.run(bench::key_indexes("direct")));
  std::string sql = "INSERT INTO direct (rec";
  std::string vals = "$1";
  // Builds k0, s0 to k6, s6 with parameters $2 to $8 for the keys. Each s column draws its own
  // number from the shared sequence, seven per row.
  for (int k = 0; k < 7; k++) {
    sql += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    vals += ", $" + std::to_string(k + 2) + ", nextval('direct_seq')";
  }
  sql += ") VALUES (" + vals + ")";
  PGresult* p = PQprepare(s.c, "ins", sql.c_str(), 0, nullptr);
  if (PQresultStatus(p) != PGRES_COMMAND_OK) die(PQresultErrorMessage(p));
  PQclear(p);
  // Writes the number with its highest byte first, the order PostgreSQL's binary format uses for
  // integers. 258 ends in the bytes 1 and 2.
  auto be8 = [](int64_t v, char* out) {
    for (int i = 7; i >= 0; i--, v >>= 8) out[i] = char(v & 0xFF);
  };
  auto t = Clock::now();
  PQclear(s.run("BEGIN"));
  for (const ContactRecord& r : recs) {
    // These buffers are only pointed to by v, so they must live until PQexecPrepared has returned.
    char no[8], bt[8], fq[8];
    be8(r.contactno, no);
    be8(recmgr::ordered_double(r.begtime), bt);
    be8(recmgr::ordered_double(r.frequency), fq);
    const char* v[8] = {reinterpret_cast<const char*>(&r), no, r.xdate, r.callsign, bt, fq, &r.sentqsl, &r.gotqsl};
    int l[8] = {qso::kRecordLength, 8, 6, qso::kCallWidth, 8, 8, 1, 1};
    // All parameters go in binary form. That is why the lengths are needed, and why zero bytes
    // inside the record do no harm.
    int f[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The call waits for the server's answer, so the time holds one round trip per contact.
    PGresult* res = PQexecPrepared(s.c, "ins", 8, v, l, f, 1);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) die(PQresultErrorMessage(res));
    PQclear(res);
  }
  PQclear(s.run("COMMIT"));
  return seconds_since(t);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  // atoi gives 0 for text that is no number, so that too falls back to the default.
  if (count < 1) count = 100000;
  char tmpl[] = "/tmp/logadif_bench_XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  const std::string folder = tmpl;
  const std::string file = folder + "/contacts.adi";
  std::string server = recmgr::server_setting();
  if (const char* t = std::getenv("QLOG_TEST_SERVER"); server.empty() && t && *t) server = t;
  // The setting is now held in server. Taking it out of the environment keeps the local runs on
  // files; it is set again just for the server runs.
  unsetenv("QLOG_SERVER");

  // The contacts, and a tenth more that differ from them all: imported into
  // an empty log first (which shows whether memory grows with the file), and
  // into the full log at the end, for the cost per contact of a large log.
  const int extra = count / 10 > 0 ? count / 10 : 1;
  std::vector<ContactRecord> recs = contacts(count + extra);
  // Both parts come from one numbering, so the tenth goes on where the main set stops. It must be
  // copied before recs is cut to count.
  const std::vector<ContactRecord> tenth(recs.begin() + count, recs.end());
  recs.resize(size_t(count));
  write_adif(file, recs);
  std::vector<Row> rows;

  std::filesystem::create_directory(folder + "/small");
  std::filesystem::create_directory(folder + "/local");
  write_adif(folder + "/small.adi", tenth);
  // The current folder decides which log the program works on, so each log has its own folder and
  // a chdir comes before its runs.
  if (chdir((folder + "/small").c_str()) != 0) die("chdir");
  double tenth_empty = timed_run({"import", folder + "/small.adi"});
  // Read before the full import, so that the two figures can be compared.
  long kb_small = peak_kb();
  if (chdir((folder + "/local").c_str()) != 0) die("chdir");
  double import_local = timed_run({"import", file});
  long kb_all = peak_kb();
  // The log already holds the count contacts here, and afterwards holds count + extra, which the
  // dump and the plain exports then cover.
  double tenth_full = timed_run({"import", folder + "/small.adi"});
  double direct_insert = sqlite_direct(folder + "/DIRECT.DAT", recs);
  auto t = Clock::now();
  std::string dump = "sqlite3 '" + folder + "/local/QLOG.DAT' '.dump records' > '" + folder + "/dump.sql'";
  // 0 stands for no dump figure, as when sqlite3 is not installed; its comparison and goal are
  // then left out.
  double dump_secs = std::system(dump.c_str()) == 0 ? seconds_since(t) : 0;

  // The same contacts with ten kept fields each, against the plain ones.
  write_adif(folder + "/kept.adi", recs, true);
  std::filesystem::create_directory(folder + "/kept");
  if (chdir((folder + "/kept").c_str()) != 0) die("chdir");
  double import_kept = timed_run({"import", folder + "/kept.adi"});
  long kb_kept = peak_kb();

  // The exports change nothing: each is timed three times, the logs taking
  // turns so that both meet the same load on a busy machine, and the
  // fastest counts. The plain log holds the tenth too: its rates count it.
  const int in_log = count + extra;
  double export_local = 1e9, export_adx = 1e9, export_kept = 1e9, export_kept_adx = 1e9;
  for (int round = 0; round < 3; round++) {
    if (chdir((folder + "/local").c_str()) != 0) die("chdir");
    export_local = std::min(export_local, timed_run({"export", folder + "/out.adi"}));
    export_adx = std::min(export_adx, timed_run({"export", "--adx", folder + "/out.adx"}));
    if (chdir((folder + "/kept").c_str()) != 0) die("chdir");
    export_kept = std::min(export_kept, timed_run({"export", folder + "/kept_out.adi"}));
    export_kept_adx = std::min(export_kept_adx, timed_run({"export", "--adx", folder + "/kept_out.adx"}));
  }
  long kb_exported = peak_kb();
  rows.push_back({"import, local", count / import_local, count / direct_insert, "inserts in one SQLite transaction"});
  rows.push_back({"export, local", in_log / export_local, dump_secs > 0 ? in_log / dump_secs : 0,
                  dump_secs > 0 ? "sqlite3 .dump of the rows" : "(no sqlite3 program to compare with)"});
  rows.push_back({"import, 10 kept fields", count / import_kept, count / import_local, "the plain import"});
  // The log with kept fields never received the tenth, so its exports are divided by count and the
  // plain ones by in_log.
  rows.push_back({"export, 10 kept fields", count / export_kept, in_log / export_local, "the plain export"});
  rows.push_back({"ADX export", in_log / export_adx, in_log / export_local, "the ADI export"});
  rows.push_back({"ADX, 10 kept", count / export_kept_adx, in_log / export_adx, "the plain ADX export"});
  // Per contact, for the goals.
  const double kept_ratio = (export_kept / count) / (export_local / in_log),
               kept_adx_ratio = (export_kept_adx / count) / (export_adx / in_log);

#ifdef QLOG_HAVE_LIBPQ
  if (!server.empty()) {
    Server s;
    s.c = PQconnectdb(server.c_str());
    if (PQstatus(s.c) != CONNECTION_OK) die("cannot reach the server");
    // The process id keeps benchmarks running at the same time on one server apart.
    s.schema = "logadif_bench_" + std::to_string(getpid());
    PQclear(s.run("CREATE SCHEMA " + s.schema));
    PQclear(s.run("SET search_path = " + s.schema));
    // The program makes its own connection, which the SET above does not reach, so the schema has
    // to travel in the setting.
    setenv("QLOG_SERVER", bench::in_schema(server, s.schema).c_str(), 1);
    std::filesystem::create_directory(folder + "/server");
    if (chdir((folder + "/server").c_str()) != 0) die("chdir");
    double import_server = timed_run({"import", file});
    double export_server = timed_run({"export", folder + "/server.adi"});
    unsetenv("QLOG_SERVER");
    double direct_server = pg_direct(s, recs);
    rows.push_back({"import, server", count / import_server, count / direct_server,
                    "libpq inserts in one transaction"});
    // A direct rate of 0 makes print show dashes, as nothing is measured against this export.
    rows.push_back({"export, server", count / export_server, 0, ""});
    PQclear(s.run("DROP SCHEMA " + s.schema + " CASCADE"));
    PQfinish(s.c);
  }
#endif
  // Leaves the folder tree before it is deleted; all the figures are in memory by now.
  if (chdir("/") != 0) die("chdir");
  std::filesystem::remove_all(folder);

  std::printf("%d contacts, per second\n", count);
  print(rows);
  std::printf("peak memory: %ld kB after importing %d contacts, %ld kB after %d, %ld kB after the exports\n",
              kb_small, count / 10, kb_all, count, kb_exported);
  // For the default 100000 contacts this means 5 s or less.
  bool fast = count / import_local >= 20000;
  std::printf("goal: import at least 20000 contacts/s locally (%d in %.2f s): %s\n", count, import_local,
              fast ? "met" : "NOT met");
  std::printf("goal: import within 1.5x the plain inserts (%.2f s against %.2f s, %.2fx): %s\n", import_local,
              direct_insert, import_local / direct_insert, import_local <= 1.5 * direct_insert ? "met" : "NOT met");
  std::printf("goal: %d contacts into the log of %d within 1.3x of into an empty log (%.2f s against %.2f s, "
              "%.2fx): %s\n",
              extra, count, tenth_full, tenth_empty, tenth_full / tenth_empty,
              tenth_full <= 1.3 * tenth_empty ? "met" : "NOT met");
  // Both sides cover the same log, tenth included, so the seconds compare directly.
  if (dump_secs > 0)
    std::printf("goal: export within 2x the dump (%.2f s against %.2f s, %.2fx): %s\n", export_local, dump_secs,
                export_local / dump_secs, export_local <= 2 * dump_secs ? "met" : "NOT met");
  std::printf("goal: with 10 kept fields each, import and export within 2x of the plain ones per contact "
              "(%.2fx, %.2fx, ADX %.2fx; peak memory %ld kB): %s\n",
              import_kept / import_local, kept_ratio, kept_adx_ratio, kb_kept,
              import_kept <= 2 * import_local && kept_ratio <= 2 && kept_adx_ratio <= 2 ? "met" : "NOT met");
  if (server.empty()) std::printf("no log server (QLOG_SERVER or QLOG_TEST_SERVER): the server rows are left out\n");
  // A missed goal is only printed and does not change the exit status.
  return 0;
}
