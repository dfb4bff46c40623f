// SPDX-License-Identifier: MIT
// What the benchmarks share: the clock, ending with a message, a program
// run in this process, the log file's definition, the same made-up
// contacts and look-ups on every run and the log written from them, the
// log server and the tables to compare with on it, medians and peak
// memory, and the table of rates of the record manager benchmarks.
#pragma once
#include <errno.h>  // program_invocation_short_name
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "framework/data/btrv.h"
#include "framework/data/datafile.h"
#include "qso/contact.h"
#include "recmgr/keys.h"
#include "recmgr/recmgr.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Says what failed, after the bench's own name, and ends the bench.
[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// Ends the benchmark when a call gave a status other than 0.
inline void check(int s, const char* what) {
  if (s != 0) die(std::string(what) + " gave status " + std::to_string(s));
}

// One run of a program in this process: run(argc, argv) on args, the
// program's name first; seconds. The record manager is reset after it, as
// the next run in a process of its own would find it; a run that fails
// ends the bench.
template <class Run>
double timed_run(std::vector<std::string> args, Run run) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t = Clock::now();
  int rc = run(int(args.size()), argv.data());
  double s = seconds_since(t);
  recmgr::reset_state();
  if (rc != 0) die(args[0] + " " + args[1] + " gave " + std::to_string(rc));
  return s;
}

// The largest resident size of this process so far, kB.
inline long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The middle figure; of an even count, the mean of the middle two.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline void put16(uint8_t* b, int v) {
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}

// The log's file definition, as the programs create it.
inline std::vector<uint8_t> log_spec() {
  std::vector<uint8_t> b(data::kSpecSize, 0);
  data::df_make_spec(qso::kRecordLength, qso::kLogKeys, b.data());
  return b;
}

// The log's file definition, parsed as the record manager parses it.
inline recmgr::FileDef log_def() {
  std::vector<uint8_t> spec = log_spec();
  recmgr::FileDef def;
  check(recmgr::parse_spec(spec.data(), int(spec.size()), def), "spec");
  return def;
}

// The key columns of a table like the log's on the server, after its rec
// column: each key typed as the storage types it, then its sequence sN;
// constraint ("" or " NOT NULL") after each.
inline std::string key_columns(const char* constraint) {
  const recmgr::FileDef def = log_def();
  std::string out;
  for (int k = 0; k < def.layout.key_count; ++k) {
    std::string ks = std::to_string(k);
    out += ", k" + ks + (def.layout.keys[k].kind == recmgr::KeyKind::Int ? " bigint" : " bytea") + constraint +
           ", s" + ks + " bigint" + constraint;
  }
  return out;
}

// The unique indexes of such a table: a unique key alone, any other with
// its sequence.
inline std::string key_indexes(const std::string& table) {
  const recmgr::FileDef def = log_def();
  std::string out;
  for (int k = 0; k < def.layout.key_count; ++k) {
    std::string ks = std::to_string(k);
    out += std::string(k ? " " : "") + "CREATE UNIQUE INDEX ON " + table + " (k" + ks +
           (def.layout.keys[k].unique ? "" : ", s" + ks) + ");";
  }
  return out;
}

// Call signs like real ones: many distinct, some worked more than once.
inline std::vector<qso::ContactRecord> make_records(int n) {
  std::mt19937 rng(7);
  const char* prefixes[] = {"K", "W", "N", "AA", "KB", "VE", "DL", "G", "JA", "VK"};
  std::vector<std::string> calls;
  for (int i = 0; i < n / 3 + 1; i++) {
    char c[10];
    snprintf(c, sizeof c, "%s%d%c%c%c", prefixes[rng() % 10], int(rng() % 10), 'A' + int(rng() % 26),
             'A' + int(rng() % 26), 'A' + int(rng() % 26));
    calls.push_back(c);
  }
  std::vector<qso::ContactRecord> recs(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    qso::ContactRecord& r = recs[size_t(i)];
    std::memset(&r, 0, sizeof r);
    char date[8];
    snprintf(date, sizeof date, "%02d%02d%02d", 80 + int(rng() % 20), 1 + int(rng() % 12), 1 + int(rng() % 28));
    std::memcpy(r.xdate, date, 6);
    r.contactno = i + 1;
    const std::string& c = calls[rng() % calls.size()];
    std::memcpy(r.callsign, c.data(), c.size() < sizeof r.callsign ? c.size() : sizeof r.callsign);
    r.begtime = double(rng() % 24 * 100 + rng() % 60);
    r.frequency = 14.0f + float(rng() % 350) / 1000.0f;
    r.sentqsl = rng() % 2 ? 'Y' : 'N';
    r.gotqsl = rng() % 2 ? 'Y' : 'N';
  }
  return recs;
}

// A new empty log at path of the definition spec, through the record
// manager (on the server when QLOG_SERVER names one).
inline void create_log(const std::string& path, std::vector<uint8_t> spec = log_spec()) {
  uint16_t len = data::kSpecSize;
  std::string p = path;
  check(data::BTRV(data::B_CREATE, nullptr, spec.data(), &len, p.data(), 0), "create");
}

// A new log at path of the definition spec, filled through the record
// manager with count records, batch of them to a transaction: record(i)
// gives the bytes of record i (a std::string_view, valid until the next).
template <class Record>
void write_log(const std::string& path, std::vector<uint8_t> spec, size_t count, size_t batch, Record record) {
  create_log(path, std::move(spec));
  uint16_t len = data::kSpecSize;
  std::string p = path;
  uint8_t pb[data::kPosBlockSize] = {}, key[64] = {};
  check(data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0), "open");
  for (size_t i = 0; i < count; ++i) {
    if (i % batch == 0) check(data::BTRV(data::B_BEGIN_TRANS, pb, nullptr, &len, nullptr, 0), "begin");
    std::string_view r = record(i);
    len = uint16_t(r.size());
    check(data::BTRV(data::B_INSERT, pb, const_cast<char*>(r.data()), &len, key, 0), "insert");
    if (i % batch == batch - 1 || i + 1 == count)
      check(data::BTRV(data::B_END_TRANS, pb, nullptr, &len, nullptr, 0), "end");
  }
  check(data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0), "close");
}

// The same for this build's contact records, under the programs' definition.
inline void write_log(const std::string& path, const std::vector<qso::ContactRecord>& recs, size_t batch) {
  write_log(path, log_spec(), recs.size(), batch, [&](size_t i) {
    return std::string_view(reinterpret_cast<const char*>(&recs[i]), qso::kRecordLength);
  });
}

// The call signs to get equal: count picks of the records' own.
inline std::vector<std::string> make_probes(const std::vector<qso::ContactRecord>& recs, int count) {
  std::vector<std::string> probes;
  std::mt19937 rng(11);
  for (int i = 0; i < count; i++) {
    const qso::ContactRecord& r = recs[rng() % recs.size()];
    probes.emplace_back(r.callsign, strnlen(r.callsign, sizeof r.callsign));
  }
  return probes;
}

// The log server a bench runs against: QLOG_SERVER, else QLOG_TEST_SERVER;
// empty when neither names one.
inline std::string server() {
  if (const char* s = std::getenv("QLOG_SERVER"); s && *s) return s;
  if (const char* t = std::getenv("QLOG_TEST_SERVER"); t && *t) return t;
  return "";
}

// A connection to server whose names are looked up in schema first.
inline std::string in_schema(const std::string& server, const std::string& schema) {
  return server + " options='-csearch_path=" + schema + "'";
}

// A PostgreSQL program (psql, pgbench) of the newest server installed; empty
// when there is none.
inline std::string postgres_tool(const char* name) {
  std::string best;
  for (int v = 30; v >= 9 && best.empty(); --v) {
    std::string p = "/usr/lib/postgresql/" + std::to_string(v) + "/bin/" + name;
    if (std::FILE* f = std::fopen(p.c_str(), "r")) {
      std::fclose(f);
      best = p;
    }
  }
  return best;
}

// The table: a row per operation, records per second each way and the
// ratio BTRV time / direct time.
inline void print_heading(int width) {
  std::printf("%-*s %12s %12s %8s\n", width, "", "BTRV", "direct", "ratio");
}

inline void print_rates(int width, const char* what, double btrv, double direct) {
  std::printf("%-*s %12.0f %12.0f %8.2f\n", width, what, btrv, direct, direct / btrv);
}

}  // namespace bench
