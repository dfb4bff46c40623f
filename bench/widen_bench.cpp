// SPDX-License-Identifier: MIT
// widen_bench [contacts]: how long the first open takes to widen a log of
// the build before 15-character calls (records of 190 bytes), default
// 100,000 contacts, against a plain open of the widened log. On SQLite, and
// on a server when QLOG_SERVER or QLOG_TEST_SERVER names one (a schema of
// its own, dropped at the end).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "recmgr/recmgr.h"

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

constexpr int kGrow = qso::kRecordLength - qso::kEarlierRecordLength;
constexpr int kCallEnd = int(offsetof(ContactRecord, callsign)) + qso::kCallWidth;

using bench::die;

// The programs' definition as the earlier build made it: the call key 6
// bytes shorter, the keys after it 6 bytes lower.
std::vector<uint8_t> earlier_spec() {
  std::vector<uint8_t> b = bench::log_spec();
  bench::put16(b.data(), qso::kEarlierRecordLength);
  for (int i = 0; i < qso::kKeyCount; ++i) {
    uint8_t* s = b.data() + 16 + 16 * i;
    int pos = s[0] | s[1] << 8, len = s[2] | s[3] << 8;
    if (pos - 1 >= kCallEnd) bench::put16(s, pos - kGrow);
    else if (pos - 1 + len == kCallEnd) bench::put16(s + 2, len - kGrow);
  }
  return b;
}

void make_earlier_log(const std::string& path, const std::vector<ContactRecord>& recs) {
  const size_t cut = offsetof(ContactRecord, callsign) + qso::kEarlierCallWidth;
  std::string old;
  bench::write_log(path, earlier_spec(), recs.size(), 20000, [&](size_t i) {
    const char* r = reinterpret_cast<const char*>(&recs[i]);
    old = std::string(r, cut) + std::string(r + cut + kGrow, sizeof recs[i] - cut - kGrow);
    return std::string_view(old.data(), qso::kEarlierRecordLength);
  });
}

// An open as the programs make it, and its close.
double open_as_programs_do(const std::string& path) {
  std::vector<uint8_t> spec = bench::log_spec();
  uint16_t len = data::kSpecSize;
  std::string p = path;
  uint8_t pb[data::kPosBlockSize] = {};
  auto t = Clock::now();
  bench::check(data::BTRV(data::B_OPEN, pb, spec.data(), &len, p.data(), 0), "open");
  double s = seconds_since(t);
  data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0);
  return s;
}

void run(const char* where, const std::vector<ContactRecord>& recs) {
  make_earlier_log("QLOG.DAT", recs);
  double widen = open_as_programs_do("QLOG.DAT");
  double plain = open_as_programs_do("QLOG.DAT");
  std::printf("%-8s %8zu contacts: widened in %7.3f s (%9.0f contacts/s); a plain open %6.3f s\n", where,
              recs.size(), widen, double(recs.size()) / widen, plain);
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count < 1) count = 100000;
  const std::string server = bench::server();
  unsetenv("QLOG_SERVER");
  char tmpl[] = "/tmp/widen_bench_XXXXXX";
  if (!mkdtemp(tmpl)) die("mkdtemp");
  const std::string dir = tmpl;
  if (chdir(dir.c_str()) != 0) die("chdir");
  const std::vector<ContactRecord> recs = bench::make_records(count);
  run("sqlite", recs);
  recmgr::reset_state();

  std::string psql = bench::postgres_tool("psql");
  if (!server.empty() && !psql.empty()) {
    std::string schema = "widen_bench_" + std::to_string(getpid());
    std::string conn = "'" + server + "'";
    if (std::system((psql + " -q -X " + conn + " -c 'CREATE SCHEMA " + schema + "' >/dev/null").c_str()) != 0)
      die("cannot make the schema");
    std::string in_schema = bench::in_schema(server, schema);
    setenv("QLOG_SERVER", in_schema.c_str(), 1);
    run("server", recs);
    recmgr::reset_state();
    unsetenv("QLOG_SERVER");
    if (std::system((psql + " -q -X " + conn + " -c 'DROP SCHEMA " + schema + " CASCADE' >/dev/null").c_str()) != 0)
      die("cannot drop the schema");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
