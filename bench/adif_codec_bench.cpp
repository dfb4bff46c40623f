// SPDX-License-Identifier: MIT
// The ADIF codec alone, without the log: contacts written as ADIF text to a
// temporary file, then read back and mapped to contact records.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "qso/adif.h"

// Measures how fast contact records go out through the ADIF writer and come back through the
// reader and the mapping step. The made-up contacts are completed before the clock starts, written
// as text to a temporary file, and parsed from that same file after a rewind. One record, one
// contact and one result object serve the whole read loop. The rates are printed only if as many
// contacts map successfully as were made and the writer raised no warning.
int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  std::vector<qso::ContactRecord> recs = bench::make_records(n);
  for (size_t i = 0; i < recs.size(); ++i) {
    qso::ContactRecord& r = recs[i];
    r.endtime = r.begtime;
    r.hisrst = 599;
    r.myrst = 579;
    r.power = 100;
    std::memcpy(r.emission, i % 3 ? "FT8" : "USB", 3);
    if (i % 4 == 0) std::memcpy(r.comment1, "worked on the new antenna, caf\x82 stop", 36);
  }

  std::FILE* f = std::tmpfile();
  if (!f) return 1;
  auto t0 = bench::Clock::now();
  std::string out;
  std::vector<std::string> warnings;
  adif::write_header(out, "20260101 000000");
  for (const qso::ContactRecord& r : recs) {
    adif::write_contact(r, out, warnings);
    // Text leaves in pieces of just over 65,536 bytes, so the buffer stays small however many
    // contacts are asked for.
    if (out.size() > 1 << 16) {
      std::fwrite(out.data(), 1, out.size(), f);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), f);
  std::fflush(f);
  double write_s = bench::seconds_since(t0);
  long size = std::ftell(f);
  std::rewind(f);

  t0 = bench::Clock::now();
  adif::Reader reader(f, "bench.adi");
  adif::Record rec;
  adif::ImportResult result;
  qso::ContactRecord c;
  std::string error;
  long read = 0, ok = 0;
  for (;;) {
    adif::ReadStatus st = reader.next(rec, error);
    if (st == adif::ReadStatus::End) break;
    ++read;
    // Any status besides Record and End counts in read but not in ok, and the loop goes on.
    if (st != adif::ReadStatus::Record) continue;
    adif::to_contact(rec, c, result);
    ok += result.ok;
  }
  double read_s = bench::seconds_since(t0);
  std::fclose(f);
  if (ok != n || !warnings.empty()) {
    std::fprintf(stderr, "adif_codec_bench: %ld of %d records came back\n", ok, n);
    return 1;
  }
  std::printf("%d contacts, %.1f MB of ADIF\n", n, size / 1e6);
  std::printf("%-22s %12.0f contacts/s\n", "write", n / write_s);
  std::printf("%-22s %12.0f contacts/s\n", "read and map", read / read_s);
  return 0;
}
