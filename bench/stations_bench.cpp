// SPDX-License-Identifier: MIT
// stations_bench [--seconds S] [--stations 1,8,64] [--local]: N stations (one
// process each) adding contacts at once to one log for S seconds (default
// 10), each contact numbered at the moment of its write, beside `pgbench -c N`
// on the same server running plain inserts of the same rows into a table of
// the same columns and indexes, numbered by a sequence. Then the same
// stations the way ADD numbered before (the last number + 1, again on a
// taken one). Server: QLOG_SERVER, else QLOG_TEST_SERVER. With --local the
// stations add to a local log instead (no pgbench). Prints adds per second,
// median and p99 latency, retries per add, and the ratio to pgbench.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "qso/contact.h"
#ifdef QLOG_HAVE_PG_STORAGE
#include "recmgr/pg_storage.h"
#endif

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

using bench::die;

// Left at its zeros except for adds and the rate when no station added a contact, as the median
// and p99 need at least one latency.
struct Result {
  double adds_per_second = 0, p50_ms = 0, p99_ms = 0, retries_per_add = 0;
  long adds = 0;
};

// Numbered makes one insert that also assigns the number; LastPlusOne reads the last record, adds
// 1 and inserts, and starts over when another station took that number first.
enum class Way { Numbered, LastPlusOne };

// One station: adds until the deadline; writes its count, retries and
// latencies (ms) to fd.
[[noreturn]] void station(const std::string& log, int id, double seconds, Way way, int go_fd, int out_fd) {
  uint8_t pb[data::kPosBlockSize] = {};
  uint8_t key[64] = {};
  uint16_t len = 0;
  std::string p = log;
  if (data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0) != 0) _exit(2);
  char c;
  // The starting gate: nobody writes to this pipe, so the read blocks until the last write end is
  // closed and then returns 0. A byte or an error means the gate is broken.
  if (read(go_fd, &c, 1) != 0) _exit(3);
  std::vector<float> lat;
  long retries = 0;
  std::vector<ContactRecord> recs = bench::make_records(1000);
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (size_t i = 0; Clock::now() < end; ++i) {
    // A copy, since the insert changes the contact's number and the 1000 samples are used again:
    // contact 1000 starts from sample 0.
    ContactRecord r = recs[i % recs.size()];
    std::snprintf(r.comment1, sizeof r.comment1, "station %d contact %zu", id, i);
    // Taken before the first try, so that a contact's latency includes its retries.
    auto t = Clock::now();
    if (way == Way::Numbered) {
      len = qso::kRecordLength;
      int s = data::BTRV(data::B_INSERT + data::B_NEXT_NUMBER, pb, &r, &len, key, 0);
      if (s != 0) _exit(4);
    } else {
      for (;;) {
        ContactRecord last;
        len = qso::kRecordLength;
        int s = data::BTRV(data::B_GET_LAST, pb, &last, &len, key, 0);
        // Any status but 0, such as the one for an empty log, starts the numbering at 1.
        r.contactno = s == 0 ? last.contactno + 1 : 1;
        len = qso::kRecordLength;
        s = data::BTRV(data::B_INSERT, pb, &r, &len, key, 0);
        if (s == 0) break;
        // Status 5 is a duplicate key: another station wrote this number between the two calls.
        // Reading the last record again gives a higher one; other statuses end the station.
        if (s != 5) _exit(4);
        retries++;
      }
    }
    lat.push_back(float(seconds_since(t) * 1000));
  }
  long n = long(lat.size());
  // The order is fixed by the reader in run_stations: count, retries, then count floats.
  if (write(out_fd, &n, sizeof n) != sizeof n || write(out_fd, &retries, sizeof retries) != sizeof retries)
    _exit(5);
  // A pipe holds only so much, so a long list goes out in pieces and blocks until the parent
  // reads. The timed loop is over by then, so this wait is in no latency.
  for (size_t at = 0; at < lat.size();) {
    ssize_t w = write(out_fd, lat.data() + at, (lat.size() - at) * sizeof(float));
    if (w <= 0) _exit(5);
    at += size_t(w) / sizeof(float);
  }
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
  // Not exit(): the child holds a copy of the parent's unflushed stdout, and flushing it would
  // print the table's heading again.
  _exit(0);
}

// A pipe may hand over less than asked, so it reads on until n bytes are in. An end of file or an
// error before that gives false; n of 0 gives true without reading.
bool read_all(int fd, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// Creates the log before the first fork, so that the stations find it, then lets them all go at
// once and gathers their figures through one pipe each.
Result run_stations(const std::string& log, int stations, double seconds, Way way) {
  bench::create_log(log);
  int go[2];
  if (pipe(go) != 0) die("pipe");
  std::vector<pid_t> pids;
  std::vector<int> outs;
  for (int i = 0; i < stations; ++i) {
    int out[2];
    if (pipe(out) != 0) die("pipe");
    pid_t pid = fork();
    if (pid == 0) {
      // The stations die with the parent, also when it stops early through die().
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A station that kept its own copy of the write end would hold the gate shut for all, itself
      // included.
      close(go[1]);
      close(out[0]);
      station(log, i, seconds, way, go[0], out[1]);
    }
    // With the parent's copy closed, a station that dies early shows as an end of file instead of
    // a read that never returns.
    close(out[1]);
    pids.push_back(pid);
    outs.push_back(out[0]);
  }
  close(go[0]);
  usleep(300000);  // the stations connect
  auto t = Clock::now();
  // Closing the last write end releases all the waiting stations together.
  close(go[1]);
  std::vector<float> lat;
  long retries = 0;
  // The pipes are emptied before any waitpid: a station still blocked in a write could not exit,
  // and both sides would wait for ever.
  for (int fd : outs) {
    long n = 0, r = 0;
    if (!read_all(fd, &n, sizeof n) || !read_all(fd, &r, sizeof r)) die("a station failed");
    size_t at = lat.size();
    lat.resize(at + size_t(n));
    if (!read_all(fd, lat.data() + at, size_t(n) * sizeof(float))) die("a station failed");
    retries += r;
    close(fd);
  }
  // Measured up to the last latency read, so adds that finish after the deadline are matched by
  // the time they took.
  double took = seconds_since(t);
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) die("a station ended with status " + std::to_string(WEXITSTATUS(st)));
  }
  Result res;
  res.adds = long(lat.size());
  res.adds_per_second = double(lat.size()) / took;
  std::sort(lat.begin(), lat.end());
  if (!lat.empty()) {
    // With 200 sorted latencies the median is the one at index 100 and p99 the one at index 198.
    res.p50_ms = lat[lat.size() / 2];
    res.p99_ms = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    res.retries_per_add = double(retries) / double(lat.size());
  }
  return res;
}

// pgbench -c N for the same time: plain inserts of the log's columns into a
// table with the same indexes, numbered by a sequence.
double run_pgbench(const std::string& server, const std::string& tag, int clients, double seconds) {
  std::string bin = bench::postgres_tool("pgbench"), psql = bench::postgres_tool("psql");
  std::string dir = "/tmp/stations_bench_" + tag;
  std::filesystem::create_directories(dir);
  std::string t = "stb_" + tag;
  std::string setup = "CREATE TABLE " + t + " (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, rec bytea" +
                      bench::key_columns("") + "); CREATE SEQUENCE " + t + "_n; CREATE SEQUENCE " + t + "_s; " +
                      bench::key_indexes(t);
  std::string sql_file = dir + "/setup.sql", script = dir + "/insert.sql";
  if (std::FILE* f = std::fopen(sql_file.c_str(), "w")) {
    std::fputs(setup.c_str(), f);
    std::fclose(f);
  }
  // One sequence serves all seven s columns, so no value comes twice in them.
  std::string s = "nextval('" + t + "_s')";
  if (std::FILE* f = std::fopen(script.c_str(), "w")) {
    // pgbench draws c, h and q anew for each transaction. The arguments follow the placeholders:
    // table, record length, table again for the number sequence, then the s expression seven
    // times.
    std::fprintf(f,
                 "\\set c random(1, 235000)\n\\set h random(0, 2359)\n\\set q random(14000, 14350)\n"
                 "INSERT INTO %s (rec, k0, s0, k1, s1, k2, s2, k3, s3, k4, s4, k5, s5, k6, s6) VALUES "
                 "(decode(repeat('00', %d), 'hex'), nextval('%s_n'), %s, '\\x3139383830313031'::bytea, %s, "
                 "int8send(:c) || '\\x00000000000000'::bytea, %s, :h, %s, :q, %s, '\\x4e'::bytea, %s, '\\x59'::bytea, %s);\n",
                 t.c_str(), qso::kRecordLength, t.c_str(), s.c_str(), s.c_str(), s.c_str(), s.c_str(), s.c_str(), s.c_str(),
                 s.c_str());
    std::fclose(f);
  }
  auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  // Quoted for the shell, as a connection string may hold spaces.
  std::string conn = "'" + server + "'";
  if (sh(psql + " -q -X " + conn + " -f " + sql_file + " >/dev/null") != 0) die("psql setup failed");
  std::string out = dir + "/out.txt";
  // At most 8 threads, and never more than clients: 64 clients share 8 threads, 1 client gets 1.
  int threads = clients < 8 ? clients : 8;
  // -n skips the vacuum of pgbench's own standard tables, which this run does not create. -T gets
  // whole seconds: 2.5 becomes 2.
  sh(bin + " -n -c " + std::to_string(clients) + " -j " + std::to_string(threads) + " -T " +
     std::to_string(int(seconds)) + " -f " + script + " " + conn + " > " + out + " 2>&1");
  double tps = 0;
  if (std::FILE* f = std::fopen(out.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "tps = ", 6) == 0) tps = std::atof(line + 6);
    std::fclose(f);
  }
  sh(psql + " -q -X " + conn + " -c 'DROP TABLE " + t + "; DROP SEQUENCE " + t + "_n, " + t + "_s' >/dev/null");
  std::filesystem::remove_all(dir);
  // Tested after the drop, so that a failed run also tries to clear its table. The rate must be
  // above 0, as main divides by it.
  if (tps <= 0) die("pgbench gave no rate (see its output)");
  return tps;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<int> counts = {1, 8, 64};
  bool local = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--stations" && i + 1 < argc) {
      counts.clear();
      // strtol moves p past each number: "1,8" gives 1, stops at the comma, then gives 8. Text
      // without digits leaves p where it was and ends in the error.
      for (char* p = argv[++i]; *p;) {
        counts.push_back(int(std::strtol(p, &p, 10)));
        if (*p == ',') ++p;
        else if (*p) die("--stations takes numbers like 1,8,64");
      }
    } else if (a == "--local") {
      local = true;
    } else {
      die("usage: stations_bench [--seconds S] [--stations 1,8,64] [--local]");
    }
  }
  // Also catches text that atof reads as 0; a fraction below 1 would reach pgbench as -T 0.
  if (seconds < 1) seconds = 1;
  std::string server;
  if (!local) {
    server = bench::server();
    if (server.empty()) die("QLOG_SERVER or QLOG_TEST_SERVER must name the log server (or --local)");
    // Set before any fork, so that the stations inherit it, also when the name came from
    // QLOG_TEST_SERVER.
    setenv("QLOG_SERVER", server.c_str(), 1);
#ifndef QLOG_HAVE_PG_STORAGE
    die("built without PostgreSQL support");
#endif
    if (bench::postgres_tool("pgbench").empty()) die("pgbench not found under /usr/lib/postgresql");
  } else {
    unsetenv("QLOG_SERVER");
  }
  setenv("QLOG_LOCK_WAIT", "inf", 1);
  std::string tag = std::to_string(getpid());
  std::string dir = "/tmp/stations_bench_log_" + tag;
  std::filesystem::create_directories(dir);
  std::printf("%s, %.0f s per run\n", local ? "local log" : "log server", seconds);
  std::printf("%-9s %-14s %10s %9s %9s %9s %9s\n", "stations", "numbering", "adds/s", "p50 ms", "p99 ms",
              "retries", local ? "" : "/pgbench");
  // Goes up with each run, so that no two runs share a log: three counts in two ways use 0 to 5.
  int run = 0;
  for (int n : counts) {
    // Run once per count; both ways of numbering are compared with this one rate.
    double tps = local ? 0 : run_pgbench(server, tag, n, seconds);
    for (Way way : {Way::Numbered, Way::LastPlusOne}) {
      std::string log = local ? dir + "/QLOG" + std::to_string(run) + ".DAT"
                              : "bench_stations_" + tag + "_" + std::to_string(run);
      ++run;
      Result r = run_stations(log, n, seconds, way);
      char ratio[32] = "";
      if (!local) std::snprintf(ratio, sizeof ratio, "%9.2f", r.adds_per_second / tps);
      std::printf("%-9d %-14s %10.0f %9.1f %9.1f %9.2f %s\n", n,
                  way == Way::Numbered ? "at the write" : "last + 1", r.adds_per_second, r.p50_ms, r.p99_ms,
                  r.retries_per_add, ratio);
#ifdef QLOG_HAVE_PG_STORAGE
      if (!local) recmgr::drop_pg_storage(server, log);
#endif
    }
    if (!local) std::printf("%-9d %-14s %10.0f\n", n, "pgbench", tps);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
