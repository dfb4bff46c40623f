// SPDX-License-Identifier: MIT
// logcopy_bench [contacts]: logcopy against what the storage does alone on
// the same log, in one run (default 100,000 contacts): --to-server against
// psql's \copy FROM of the same rows into a table with the same indexes,
// --from-server against psql's \copy (SELECT ...) TO a file, --check against
// PRAGMA integrity_check, --backup against cp and sync of the file. Server:
// QLOG_SERVER, else QLOG_TEST_SERVER (a schema of its own, dropped at the
// end). Prints the times, the ratios and whether the goals are met.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/recmgr.h"

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "logcopy_bench: %s\n", what.c_str());
  std::exit(1);
}

double run_logcopy(std::vector<std::string> args) {
  args.insert(args.begin(), "logcopy");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE* null = std::fopen("/dev/null", "w");
  auto t = Clock::now();
  int rc = logcopy::run(int(args.size()), argv.data(), null, stderr);
  double s = seconds_since(t);
  std::fclose(null);
  recmgr::reset_state();
  if (rc != 0) die("logcopy " + args[1] + " gave " + std::to_string(rc));
  return s;
}

double shell(const std::string& cmd) {
  auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) die("failed: " + cmd);
  return seconds_since(t);
}

// The log of count contacts, written in batches through the record manager.
void make_log(const std::string& path, int count) {
  std::vector<uint8_t> spec = bench::log_spec();
  uint16_t len = data::kSpecSize;
  std::string p = path;
  bench::check_status("logcopy_bench", data::BTRV(data::B_CREATE, nullptr, spec.data(), &len, p.data(), 0), "create");
  uint8_t pb[data::kPosBlockSize] = {}, key[64] = {};
  bench::check_status("logcopy_bench", data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0), "open");
  std::vector<ContactRecord> recs = bench::make_records(count);
  for (size_t i = 0; i < recs.size(); ++i) {
    if (i % 20000 == 0) bench::check_status("logcopy_bench", data::BTRV(data::B_BEGIN_TRANS, pb, nullptr, &len, nullptr, 0), "begin");
    len = qso::kRecordLength;
    bench::check_status("logcopy_bench", data::BTRV(data::B_INSERT, pb, &recs[i], &len, key, 0), "insert");
    if (i % 20000 == 19999 || i + 1 == recs.size())
      bench::check_status("logcopy_bench", data::BTRV(data::B_END_TRANS, pb, nullptr, &len, nullptr, 0), "end");
  }
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
}

double integrity_check(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("sqlite open");
  auto t = Clock::now();
  if (sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  double s = seconds_since(t);
  sqlite3_close(db);
  return s;
}

struct Line {
  const char* what;
  double ours, floor, goal;
  const char* against;
};

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count < 1) count = 100000;
  std::string server;
  if (const char* s = std::getenv("QLOG_SERVER"); s && *s) server = s;
  else if (const char* t = std::getenv("QLOG_TEST_SERVER"); t && *t) server = t;
  unsetenv("QLOG_SERVER");
  char tmpl[] = "/tmp/logcopy_bench_XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  const std::string dir = tmpl;
  if (chdir(dir.c_str()) != 0) die("chdir");
  make_log("QLOG.DAT", count);
  std::vector<Line> lines;

  double check = run_logcopy({"--check", "QLOG.DAT"});
  double ic = integrity_check("QLOG.DAT");
  lines.push_back({"--check", check, ic, 1.5, "PRAGMA integrity_check"});
  double backup = run_logcopy({"--backup", "QLOG.DAT", "BACKUP.DAT"});
  double cp = shell("cp QLOG.DAT CP.DAT && sync CP.DAT");
  lines.push_back({"--backup", backup, cp, 2.0, "cp and sync"});

  std::string psql = bench::postgres_tool("psql");
  if (!server.empty() && !psql.empty()) {
    std::string schema = "logcopy_bench_" + std::to_string(getpid());
    std::string conn = "'" + server + "'";
    shell(psql + " -q -X " + conn + " -c 'CREATE SCHEMA " + schema + "' >/dev/null");
    std::string in_schema = server + " options='-csearch_path=" + schema + "'";
    setenv("QLOG_SERVER", in_schema.c_str(), 1);
    double to = run_logcopy({"--to-server", "QLOG.DAT"});
    std::filesystem::create_directory("back");
    double from = run_logcopy({"--from-server", "back/QLOG.DAT"});
    unsetenv("QLOG_SERVER");
    std::string sconn = "\"" + in_schema + "\"";
    std::string cols = "rec";
    for (int k = 0; k < 7; ++k) cols += ", k" + std::to_string(k) + ", s" + std::to_string(k);
    std::string psql_s = psql + " -q -X " + sconn;
    double copy_out = shell(psql_s + " -c '\\copy (SELECT id, " + cols + " FROM \"qlog:QLOG.DAT\" ORDER BY k0) TO rows.bin WITH (FORMAT binary)'");
    std::string ddl = "CREATE TABLE direct (id integer PRIMARY KEY, rec bytea NOT NULL";
    for (int k = 0; k < 7; ++k)
      ddl += ", k" + std::to_string(k) + (k == 0 || k == 3 || k == 4 ? " bigint" : " bytea") + " NOT NULL, s" +
             std::to_string(k) + " bigint NOT NULL";
    ddl += "); CREATE UNIQUE INDEX ON direct (k0);";
    for (int k = 1; k < 7; ++k) ddl += " CREATE UNIQUE INDEX ON direct (k" + std::to_string(k) + ", s" + std::to_string(k) + ");";
    shell(psql_s + " -c '" + ddl + "' >/dev/null");
    double copy_in = shell(psql_s + " -c '\\copy direct FROM rows.bin WITH (FORMAT binary)'");
    lines.push_back({"--to-server", to, copy_in, 1.5, "psql \\copy FROM (binary)"});
    lines.push_back({"--from-server", from, copy_out, 2.0, "psql \\copy (SELECT ...) TO (binary)"});
    shell(psql + " -q -X " + conn + " -c 'DROP SCHEMA " + schema + " CASCADE' >/dev/null");
  }
  if (chdir("/") != 0) die("chdir");
  std::filesystem::remove_all(dir);

  std::printf("%d contacts; seconds (ratio = logcopy / floor)\n", count);
  std::printf("%-14s %9s %9s %7s %6s  %s\n", "", "logcopy", "floor", "ratio", "goal", "floor");
  for (const Line& l : lines)
    std::printf("%-14s %9.2f %9.2f %7.2f %6.1f  %s: %s\n", l.what, l.ours, l.floor, l.ours / l.floor, l.goal, l.against,
                l.ours <= l.goal * l.floor ? "met" : "NOT met");
  if (server.empty() || psql.empty()) std::printf("no log server or no psql: the server rows are left out\n");
  return 0;
}
