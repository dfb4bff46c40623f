// SPDX-License-Identifier: MIT
// The worked-before look-up of logedit's ADD on a large log: the count,
// the newest three and DUPE of a call typed, every portable form included.
// Usage: worked_bench [CONTACTS] [LOOK-UPS]; default 1,000,000 and 200.
// Prints the time of building the index of prefixed forms (done while the
// operator is idle) and the slowest and mean look-up.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "framework/data/datafile.h"
#include "qso/contact_log.h"
#include "programs/logedit/contact_screen.h"
#include "programs/logedit/station.h"

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  int lookups = argc > 2 ? std::atoi(argv[2]) : 200;
  if (count < 10) count = 1000000;
  if (lookups < 1) lookups = 200;
  unsetenv("QLOG_SERVER");
  char dir[] = "/tmp/worked_bench.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;

  std::vector<ContactRecord> recs = bench::make_records(count);
  std::vector<std::string> probes = bench::make_probes(recs, lookups);
  // One in a hundred contacts made in a portable form: prefixed and suffixed.
  const char* prefixes[] = {"VE3/", "DL/", "KH6/", "EA8/"};
  for (size_t i = 0; i < recs.size(); i += 100) {
    std::string call(recs[i].callsign, strnlen(recs[i].callsign, sizeof recs[i].callsign));
    std::string form = i % 200 ? prefixes[i / 100 % 4] + call : call + "/P";
    std::memset(recs[i].callsign, 0, sizeof recs[i].callsign);
    std::memcpy(recs[i].callsign, form.data(), std::min<size_t>(form.size(), sizeof recs[i].callsign));
  }
  auto t = Clock::now();
  bench::write_log("QLOG.DAT", recs, 10000);  // transactions of 10,000
  double made = seconds_since(t);

  auto& s = logedit::state();
  s.file = data::df_open(qso::kLogName, qso::kRecordLength, data::kMustExist, qso::kLogKeys);
  if (s.file < 0) return 1;
  s.station.place = qso::log_place();
  t = Clock::now();
  int steps = 0;
  while (logedit::index_step()) ++steps;
  double indexed = seconds_since(t);

  double slowest = 0, total = 0;
  long counted = 0;
  for (const std::string& call : probes) {
    std::memset(&s.record, 0, sizeof s.record);
    std::memcpy(s.record.callsign, call.data(), std::min<size_t>(call.size(), sizeof s.record.callsign));
    std::memcpy(s.record.xdate, "261220", 6);
    s.record.frequency = 14.074f;
    auto one = Clock::now();
    logedit::left_field(4, 0, true);   // the call sign, left with Enter
    double took = seconds_since(one);
    slowest = std::max(slowest, took);
    total += took;
    counted += s.station.worked_count;
  }
  data::df_close(s.file);
  std::string cleanup = std::string("rm -rf ") + dir;
  if (std::system(cleanup.c_str()) != 0) return 1;

  std::printf("log of %d contacts written in %.1f s\n", count, made);
  std::printf("index of prefixed forms: %zu calls, built in %.2f s (%d idle steps)\n", s.station.prefixed.size(),
              indexed, steps);
  std::printf("%d look-ups: mean %.2f ms, slowest %.2f ms (%.1f contacts each)\n", lookups,
              total / lookups * 1000, slowest * 1000, double(counted) / lookups);
  return slowest < 0.05 ? 0 : 1;
}
