// SPDX-License-Identifier: MIT
// dxcc_bench [contacts [cty.dat]]: a local log of that many contacts (1,000,000 by
// default) with calls from every continent, then
//  - the country file read, and calls looked up per second;
//  - the contact screen's DXCC verdict: the whole log counted at once and
//    in the idle steps logedit reads it in (the longest step is the longest
//    a key waits), the first call of a session once the count is ready, then
//    calls typed (look-up, catch-up read, verdict), mean and worst;
//  - logstat over the log, its time and how much its memory grew.
// Goals: a typed call under 50 ms, logstat of 1,000,000 under 10 s, memory
// of logstat not growing with the log.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "qso/awards.h"
#include "qso/cty.h"
#include "qso/worked_index.h"
#include "programs/logstat/logstat.h"
#include "recmgr/recmgr.h"

namespace {

using bench::Clock;
using bench::seconds_since;
using qso::ContactRecord;

const char* const kPrefixes[] = {"K", "W", "N", "AA", "VE3", "VE7", "XE1", "KP4", "CO8", "KH6", "KL7",
                                 "PY2", "LU1", "CE3", "HK3", "YV5", "DL", "G", "F", "EA", "I", "OH",
                                 "SM", "UA3", "UA9", "SP", "OK", "HB9", "JA1", "BY1", "VU2", "4X",
                                 "HL", "9V1", "ZS6", "5Z4", "CN8", "SU", "EA8", "VK2", "ZL1", "KH2",
                                 "FO5", "YB1", "VP8", "3B8", "A61", "HZ1", "TF3", "OX3"};
const char* const kEmissions[] = {"CW", "SSB", "FT8", "FT4", "RTTY", "FM"};
const float kMhz[] = {1.83f, 3.55f, 5.357f, 7.03f, 10.136f, 14.074f, 18.1f, 21.2f, 24.95f, 28.4f, 50.313f};

void make_log(int n) {
  std::mt19937 rng(24);
  ContactRecord r;
  bench::write_log("QLOG.DAT", bench::log_spec(), n > 0 ? size_t(n) : 0, 10000, [&](size_t i) {
    r = ContactRecord{};
    char date[8];
    std::snprintf(date, sizeof date, "%02d%02d%02d", (90 + int(rng() % 36)) % 100, 1 + int(rng() % 12),
                  1 + int(rng() % 28));
    std::memcpy(r.xdate, date, 6);
    r.contactno = int32_t(i + 1);
    char call[16];
    std::snprintf(call, sizeof call, "%s%d%c%c", kPrefixes[rng() % std::size(kPrefixes)], int(rng() % 10),
                  'A' + int(rng() % 26), 'A' + int(rng() % 26));
    std::memcpy(r.callsign, call, std::min<size_t>(sizeof r.callsign, std::strlen(call)));
    r.begtime = double(i % 2400);
    r.frequency = kMhz[rng() % std::size(kMhz)];
    const char* e = kEmissions[rng() % std::size(kEmissions)];
    std::memcpy(r.emission, e, std::strlen(e));
    r.gotqsl = rng() % 3 ? 'N' : 'Y';
    return std::string_view(reinterpret_cast<const char*>(&r), qso::kRecordLength);
  });
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  // The shipped country file, beside this source (or named as the second argument).
  std::string cty_path = argc > 2 ? argv[2]
                                  : std::filesystem::path(__FILE__).parent_path().parent_path().string() +
                                        "/share/qlog/cty.dat";
  auto dir = std::filesystem::temp_directory_path() / ("dxcc_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  setenv("QLOG_CTY", cty_path.c_str(), 1);
  unsetenv("QLOG_SERVER");

  auto t = Clock::now();
  cty::CountryFile file;
  std::string error;
  if (!file.load(cty_path, error)) bench::die(error);
  double load = seconds_since(t);
  std::printf("country file: %zu entities, %zu prefixes, %zu exact calls read in %.1f ms\n",
              file.entity_count(), file.prefix_count(), file.call_count(), load * 1000);
  const char* probes[] = {"W1AW", "VE3/W1AW", "W1AW/KH6", "DL1ABC", "JA1AA", "UA9AA", "4U1A", "KG4ABC"};
  cty::Location at;
  t = Clock::now();
  const int kLookups = 1000000;
  long found = 0;
  for (int i = 0; i < kLookups; ++i) found += file.locate(probes[i % std::size(probes)], at);
  std::printf("call to entity: %.0f look-ups per second (%ld found)\n", kLookups / seconds_since(t), found);

  t = Clock::now();
  make_log(n);
  std::printf("log of %d contacts made in %.1f s\n", n, seconds_since(t));

  // The contact screen. The log is counted in steps while the operator is
  // idle (from start-up, and again after each call looked up); a key waits
  // for one step at most. A call looked up once a count is ready reads only
  // the contacts added since. Each figure: min and median of 3.
  auto min_median = [](const std::vector<double>& v) {
    return std::pair<double, double>{*std::min_element(v.begin(), v.end()), bench::median(v)};
  };
  const long kStep = 2000;  // as logedit's DXCC line
  std::vector<double> whole, stepped, worst_step, first_call, typed_mean, typed_worst;
  for (int round = 0; round < 3; ++round) {
    {
      qso::WorkedIndex once;
      t = Clock::now();
      if (!once.catch_up(file, error)) bench::die(error);
      whole.push_back(seconds_since(t));
    }
    qso::WorkedIndex worked;
    double longest = 0;
    t = Clock::now();
    for (;;) {
      auto s0 = Clock::now();
      qso::WorkedIndex::Step st = worked.count_step(file, kStep, error);
      longest = std::max(longest, seconds_since(s0));
      if (st == qso::WorkedIndex::Step::Failed) bench::die(error);
      if (st == qso::WorkedIndex::Step::Done) break;
    }
    stepped.push_back(seconds_since(t));
    worst_step.push_back(longest);
    double best = 1e9, worst = 0, total = 0;
    const int kTyped = 200;
    for (int i = 0; i < kTyped; ++i) {
      auto c = Clock::now();
      file.locate(probes[i % std::size(probes)], at);
      worked.catch_up(file, error);
      auto v = worked.verdict(awards::entity_slot(at), i % awards::kBandCount, i % awards::kModeGroups, false);
      (void)v;
      double s = seconds_since(c);
      if (i == 0) first_call.push_back(s);
      best = std::min(best, s), worst = std::max(worst, s), total += s;
    }
    typed_mean.push_back(total / kTyped);
    typed_worst.push_back(worst);
  }
  auto [whole_min, whole_med] = min_median(whole);
  auto [step_min, step_med] = min_median(stepped);
  auto [ws_min, ws_med] = min_median(worst_step);
  auto [first_min, first_med] = min_median(first_call);
  auto [mean_min, mean_med] = min_median(typed_mean);
  auto [worst_min, worst_med] = min_median(typed_worst);
  std::printf("DXCC line, min/median of 3:\n");
  std::printf("  the log counted at once %.2f/%.2f s; in idle steps of %ld: %.2f/%.2f s, longest step %.2f/%.2f ms\n",
              whole_min, whole_med, kStep, step_min, step_med, ws_min * 1000, ws_med * 1000);
  std::printf("  first call of a session, the count ready: %.3f/%.3f ms (goal 50 ms) %s\n", first_min * 1000,
              first_med * 1000, first_med < 0.05 ? "met" : "NOT MET");
  std::printf("  a typed call: mean %.3f/%.3f ms, worst %.3f/%.3f ms (goal 50 ms) %s\n", mean_min * 1000,
              mean_med * 1000, worst_min * 1000, worst_med * 1000, worst_med < 0.05 ? "met" : "NOT MET");
  std::printf("  a new one, band or mode is shown once a count begun after its call is ready: the idle"
              " steps above\n");
  double loadavg[3] = {};
  if (getloadavg(loadavg, 3) == 3) std::printf("  load average %.2f %.2f %.2f\n", loadavg[0], loadavg[1], loadavg[2]);

  // logstat: the whole log, text to /dev/null.
  std::FILE* null = std::fopen("/dev/null", "w");
  char name[] = "logstat";
  char* args[] = {name, nullptr};
  long rss_before = bench::peak_kb();
  t = Clock::now();
  int rc = logstat::run(1, args, null, stderr);
  double stat = seconds_since(t);
  long rss_after = bench::peak_kb();
  std::fclose(null);
  std::printf("logstat: %d contacts in %.2f s (goal 10 s) %s, exit %d; peak memory grew %ld kB\n", n, stat,
              stat < 10 ? "met" : "NOT MET", rc, rss_after - rss_before);

  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
