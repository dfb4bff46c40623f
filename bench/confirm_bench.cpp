// SPDX-License-Identifier: MIT
// confirm_bench [contacts] [records]: logadif confirm of a LoTW report of
// that many records (one in ten of them not in the log) against a local log
// of that many contacts, then the same report again (all already
// confirmed). Each record is one look-up by the call-sign key, so the rate
// should hardly fall as the log grows.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "programs/logadif/logadif.h"
#include "qso/adif.h"

namespace {

using bench::Clock;
using bench::seconds_since;

using bench::die;

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) die("cannot write " + path);
  std::fclose(f);
}

// One run; seconds. The summary's last line goes to last.
double timed_run(std::vector<std::string> args, std::string* last = nullptr) {
  args.insert(args.begin(), "logadif");
  std::FILE* out = std::tmpfile();
  double s = bench::timed_run(std::move(args), [&](int argc, char** argv) {
    return logadif::run(argc, argv, stdin, out, stderr);
  });
  if (last) {
    std::rewind(out);
    char line[512];
    while (std::fgets(line, sizeof line, out))
      if (std::strncmp(line, "logadif: ", 9) == 0) *last = line;
  }
  std::fclose(out);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int records = argc > 2 ? std::atoi(argv[2]) : 10000;
  if (n < 1 || records < 1 || records > n) die("usage: confirm_bench [contacts] [records <= contacts]");
  unsetenv("QLOG_SERVER");
  std::string dir = std::filesystem::temp_directory_path() / ("confirm_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  if (chdir(dir.c_str()) != 0) die("cannot enter " + dir);

  std::vector<qso::ContactRecord> recs = bench::make_records(n);
  std::string log, report =
                       "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n<eoh>\n";
  std::vector<std::string> warnings;
  adif::write_header(log, "20240101 000000");
  for (int i = 0; i < n; ++i) {
    qso::ContactRecord& r = recs[size_t(i)];
    std::memcpy(r.emission, "FT8", 3);
    r.gotqsl = 'N';
    adif::write_contact(r, log, warnings);
  }
  const int step = n / records;
  for (int k = 0; k < records; ++k) {
    qso::ContactRecord r = recs[size_t(k * step)];
    // The other station's clock a few minutes off; one in ten on a band not logged.
    const int hhmm = int(double{r.begtime});
    r.begtime = hhmm % 100 < 55 ? hhmm + 4 : hhmm;
    if (k % 10 == 9) r.frequency = 7.074f;
    r.gotqsl = 'Y';  // LoTW's QSL_RCVD
    std::string one;
    adif::write_contact(r, one, warnings);
    one.resize(one.size() - 6);
    report += one + "<QSLRDATE:8>20240110 <GRIDSQUARE:4>FN31 <CQZ:2>05 <EOR>\n";
  }
  write_text("log.adi", log);
  write_text("lotwreport.adi", report);
  std::printf("confirm_bench: %d contacts, a report of %d records\n", n, records);
  double import_s = timed_run({"import", "log.adi"});
  std::printf("  import of the log      %8.2f s\n", import_s);
  std::string said;
  double first = timed_run({"confirm", "lotwreport.adi"}, &said);
  std::printf("  confirm                %8.2f s  %10.0f records/s\n    %s", first, records / first, said.c_str());
  double again = timed_run({"confirm", "lotwreport.adi"}, &said);
  std::printf("  confirm again          %8.2f s  %10.0f records/s\n    %s", again, records / again, said.c_str());
  std::filesystem::remove_all(dir);
  return 0;
}
