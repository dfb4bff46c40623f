// SPDX-License-Identifier: MIT
// logcopy_bench [contacts...]: logcopy against what the storage does alone on
// the same log, in one run, for each size given (default 100,000 and
// 1,000,000 contacts): --to-server against psql's \copy FROM of the same
// rows into a table with the same indexes, --from-server against psql's
// \copy (SELECT ...) TO a file (and, beside it, that plus SQLite building
// the keys' indexes on the copied rows: what the storage alone takes to
// make the same log), --check against PRAGMA integrity_check, --backup
// against cp and sync of the file. Each is run three times: the
// minimum and the median, and the ratio of the medians. Server: QLOG_SERVER,
// else QLOG_TEST_SERVER (a schema of its own, dropped at the end). The
// generated logs are kept in /tmp/logcopy_bench_cache for the next run.
// Prints the load average beside the figures: the machine may be shared.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "programs/logcopy/logcopy.h"

namespace {

using bench::Clock;
using bench::seconds_since;

using bench::die;

double run_logcopy(std::vector<std::string> args) {
  args.insert(args.begin(), "logcopy");
  std::FILE* null = std::fopen("/dev/null", "w");
  double s = bench::timed_run(std::move(args),
                              [&](int argc, char** argv) { return logcopy::run(argc, argv, null, stderr); });
  std::fclose(null);
  return s;
}

double shell(const std::string& cmd) {
  auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) die("failed: " + cmd);
  return seconds_since(t);
}

// The log of count contacts, written in batches through the record manager.
void make_log(const std::string& path, int count) { bench::write_log(path, bench::make_records(count), 20000); }

double integrity_check(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("sqlite open");
  auto t = Clock::now();
  if (sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  double s = seconds_since(t);
  sqlite3_close(db);
  return s;
}

// SQLite building the keys' indexes of the log at path on its rows alone,
// with the settings a copy builds them with (recmgr/sqlite_bulk.cpp): the
// indexes are dropped and the rows laid out again first, untimed.
double index_build(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("sqlite open");
  std::vector<std::string> names, made;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL", -1, &s,
                         nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(db));
  while (sqlite3_step(s) == SQLITE_ROW) {
    names.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    made.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  }
  sqlite3_finalize(s);
  std::string drop = "PRAGMA journal_mode = DELETE; ";
  for (const std::string& n : names) drop += "DROP INDEX \"" + n + "\"; ";
  drop += "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; VACUUM; PRAGMA cache_size = -4096; "
          "PRAGMA mmap_size = 2147418112; PRAGMA threads = 4";
  if (sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  std::string build = "BEGIN; ";
  for (const std::string& m : made) build += m + "; ";
  build += "COMMIT";
  auto t = Clock::now();
  if (sqlite3_exec(db, build.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  double secs = seconds_since(t);
  sqlite3_close(db);
  return secs;
}

constexpr int kRounds = 3;

struct Times {
  std::vector<double> t;
  double min() const { return *std::min_element(t.begin(), t.end()); }
  double median() const { return bench::median(t); }
};

struct Line {
  const char* what;
  Times ours, floor;
  double goal;
  const char* against;
};

std::string load_average() {
  char buf[128] = {};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
  }
  std::string s = buf;
  size_t cut = 0;
  for (int fields = 0; cut < s.size() && fields < 3; ++cut)
    if (s[cut] == ' ') ++fields;
  return s.substr(0, cut);
}

// The log of count contacts, made once and kept for later runs.
std::string cached_log(int count) {
  const std::string dir = "/tmp/logcopy_bench_cache";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + std::to_string(count) + ".DAT";
  if (!std::filesystem::exists(path)) {
    const std::string making = path + ".new";
    for (const char* ext : {"", ".lck", "-wal", "-shm"}) std::filesystem::remove(making + ext);
    make_log(making, count);
    std::filesystem::rename(making, path);
    std::filesystem::remove(making + ".lck");
  }
  return path;
}

void run_size(int count, const std::string& server, const std::string& psql) {
  char tmpl[] = "/tmp/logcopy_bench_XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  const std::string dir = tmpl;
  if (chdir(dir.c_str()) != 0) die("chdir");
  shell("cp '" + cached_log(count) + "' QLOG.DAT");
  std::vector<Line> lines;
  Line check{"--check", {}, {}, 1.5, "PRAGMA integrity_check"};
  Line backup{"--backup", {}, {}, 2.0, "cp and sync"};
  for (int i = 0; i < kRounds; ++i) {
    check.ours.t.push_back(run_logcopy({"--check", "QLOG.DAT"}));
    check.floor.t.push_back(integrity_check("QLOG.DAT"));
    std::filesystem::remove("BACKUP.DAT");
    std::filesystem::remove("CP.DAT");
    backup.ours.t.push_back(run_logcopy({"--backup", "QLOG.DAT", "BACKUP.DAT"}));
    backup.floor.t.push_back(shell("cp QLOG.DAT CP.DAT && sync CP.DAT"));
  }
  lines.push_back(check);
  lines.push_back(backup);

  if (!server.empty() && !psql.empty()) {
    std::string schema = "logcopy_bench_" + std::to_string(getpid());
    std::string conn = "'" + server + "'";
    std::string in_schema = bench::in_schema(server, schema);
    std::string sconn = "\"" + in_schema + "\"";
    std::string psql_s = psql + " -q -X " + sconn;
    std::string cols = "rec";
    for (int k = 0; k < 7; ++k) cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    std::string ddl = "CREATE TABLE direct (id integer PRIMARY KEY, rec bytea NOT NULL" +
                      bench::key_columns(" NOT NULL") + ", var bytea NOT NULL); " + bench::key_indexes("direct");
    Line to{"--to-server", {}, {}, 1.5, "psql \\copy FROM (binary)"};
    Line from{"--from-server", {}, {}, 2.0, "psql \\copy (SELECT ...) TO (binary)"};
    Times indexes;
    for (int i = 0; i < kRounds; ++i) {
      shell(psql + " -q -X " + conn + " -c 'CREATE SCHEMA " + schema + "' >/dev/null");
      setenv("QLOG_SERVER", in_schema.c_str(), 1);
      to.ours.t.push_back(run_logcopy({"--to-server", "QLOG.DAT"}));
      std::filesystem::remove_all("back");
      std::filesystem::create_directory("back");
      from.ours.t.push_back(run_logcopy({"--from-server", "back/QLOG.DAT"}));
      unsetenv("QLOG_SERVER");
      indexes.t.push_back(index_build("back/QLOG.DAT"));
      from.floor.t.push_back(shell(psql_s + " -c '\\copy (SELECT id, " + cols + ", var FROM \"qlog:QLOG.DAT\" ORDER BY k0) TO rows.bin WITH (FORMAT binary)'"));
      shell(psql_s + " -c '" + ddl + "' >/dev/null");
      to.floor.t.push_back(shell(psql_s + " -c '\\copy direct FROM rows.bin WITH (FORMAT binary)'"));
      shell(psql + " -q -X " + conn + " -c 'SET client_min_messages = warning; DROP SCHEMA " + schema + " CASCADE' >/dev/null");
    }
    lines.push_back(to);
    lines.push_back(from);
    Line alone{"--from-server", from.ours, {}, 0, "the copy and SQLite's index build"};
    for (int i = 0; i < kRounds; ++i) alone.floor.t.push_back(from.floor.t[size_t(i)] + indexes.t[size_t(i)]);
    lines.push_back(alone);
  }
  if (chdir("/") != 0) die("chdir");
  std::filesystem::remove_all(dir);

  std::printf("%d contacts; seconds, min/median of %d (ratio of the medians = logcopy / floor); load average %s\n",
              count, kRounds, load_average().c_str());
  std::printf("%-14s %15s %15s %7s %6s  %s\n", "", "logcopy", "floor", "ratio", "goal", "floor");
  for (const Line& l : lines) {
    double ratio = l.ours.median() / l.floor.median();
    if (l.goal > 0)
      std::printf("%-14s %7.2f/%7.2f %7.2f/%7.2f %7.2f %6.1f  %s: %s\n", l.what, l.ours.min(), l.ours.median(),
                  l.floor.min(), l.floor.median(), ratio, l.goal, l.against, ratio <= l.goal ? "met" : "NOT met");
    else
      std::printf("%-14s %7.2f/%7.2f %7.2f/%7.2f %7.2f %6s  %s\n", l.what, l.ours.min(), l.ours.median(),
                  l.floor.min(), l.floor.median(), ratio, "", l.against);
  }
  if (server.empty() || psql.empty()) std::printf("no log server or no psql: the server rows are left out\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i)
    if (int n = std::atoi(argv[i]); n > 0) counts.push_back(n);
  if (counts.empty()) counts = {100000, 1000000};
  const std::string server = bench::server();
  unsetenv("QLOG_SERVER");
  std::string psql = bench::postgres_tool("psql");
  for (int count : counts) run_size(count, server, psql);
  return 0;
}
