// SPDX-License-Identifier: MIT
// logstat on a large log whose contacts keep what an import gives them:
// place fields, a state or a grid, LoTW and eQSL flags.
// Usage: logstat_bench [CONTACTS]; default 1,000,000.
// Prints the time of the standings (text, to /dev/null) and the largest
// resident size of the process that made them (the log is made by a child
// of its own): the standings stream, so it stays the same whatever the size
// of the log. The country file is the one QLOG_CTY names, else the usual.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_util.h"
#include "programs/logstat/logstat.h"
#include "qso/contact_log.h"
#include "qso/cty.h"
#include "qso/kept.h"
#include "qso/place_kept.h"

namespace {

using bench::Clock;
using bench::seconds_since;

void check(const qso::Status& st, const char* what) {
  if (!st.ok()) bench::die(std::string(what) + ": " + st.describe());
}

// Made one at a time, never held: what the log holds is all there is.
void write_log(int count, const cty::CountryFile& file) {
  qso::ContactLog log;
  check(log.open(qso::log_place(), qso::ContactLog::Open::CreateMissing), "open");
  std::mt19937 rng(7);
  const char* prefixes[] = {"K", "W", "N", "AA", "KB", "VE", "DL", "G", "JA", "VK", "KH6", "KL7"};
  const char* states[] = {"CT", "MA", "NY", "TX", "CA", "WA", "OH", "FL"};
  const double mhz[] = {1.83, 3.55, 7.03, 14.025, 21.2, 28.4, 50.313, 144.174};
  const char* modes[] = {"CW", "SSB", "FT8"};
  std::unique_ptr<qso::ContactLog::Batch> batch;
  for (int i = 0; i < count; ++i) {
    if (i % 10000 == 0) {
      if (batch) check(batch->commit(), "commit");
      batch = std::make_unique<qso::ContactLog::Batch>(log);
    }
    qso::ContactRecord r;
    std::memset(&r, 0, sizeof r);
    char call[16], date[8];
    std::snprintf(call, sizeof call, "%s%d%c%c", prefixes[rng() % 12], int(rng() % 10), 'A' + int(rng() % 26),
                  'A' + int(rng() % 26));
    std::memcpy(r.callsign, call, std::min<size_t>(std::strlen(call), sizeof r.callsign));
    std::snprintf(date, sizeof date, "%02d%02d%02d", int(rng() % 30), 1 + int(rng() % 12), 1 + int(rng() % 28));
    std::memcpy(r.xdate, date, 6);
    r.contactno = i + 1;
    r.frequency = static_cast<float>(mhz[rng() % 8]);
    const char* m = modes[rng() % 3];
    std::memcpy(r.emission, m, std::strlen(m));
    r.gotqsl = rng() % 4 ? 'N' : 'Y';
    std::string kept;
    if (rng() % 2) qso::append_kept(kept, "STATE", states[rng() % 8]);
    if (rng() % 2) {
      char grid[8];
      std::snprintf(grid, sizeof grid, "%c%c%d%d", 'A' + int(rng() % 18), 'A' + int(rng() % 18), int(rng() % 10),
                    int(rng() % 10));
      qso::append_kept(kept, "GRIDSQUARE", grid);
    }
    if (rng() % 3 == 0) qso::append_kept(kept, "LOTW_QSL_RCVD", "Y");
    if (rng() % 3 == 0) qso::append_kept(kept, "EQSL_QSL_RCVD", "Y");
    qso::fill_place(kept, call, file);
    check(log.insert(r, kept), "insert");
  }
  if (batch) check(batch->commit(), "commit");
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  if (count < 10) count = 1000000;
  unsetenv("QLOG_SERVER");
  char dir[] = "/tmp/logstat_bench.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;

  cty::CountryFile file;
  std::string used, error;
  if (!cty::load_default(file, used, error)) bench::die(error);
  auto t = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    write_log(count, file);
    std::_Exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 1;
  const double made = seconds_since(t);
  const long before = bench::peak_kb();

  std::FILE* null = std::fopen("/dev/null", "w");
  char name[] = "logstat";
  char* args[] = {name, nullptr};
  t = Clock::now();
  const int rc = logstat::run(1, args, null, stderr);
  const double took = seconds_since(t);
  std::fclose(null);
  const long after = bench::peak_kb();

  std::printf("logstat_bench: %d contacts (log made in %.1f s)\n", count, made);
  std::printf("  standings  %.2f s  (%.0f contacts/s), exit %d\n", took, count / took, rc);
  std::printf("  largest resident size  %ld kB with the country file, %ld kB after the standings\n", before,
              after);
  std::error_code gone;
  std::filesystem::remove_all(dir, gone);
  return rc;
}
