// SPDX-License-Identifier: MIT
// serial_bench [takes] [folder]: contest serials taken from the log's
// counter one after another (what each contact's start costs), on a local
// log in folder, or on the log server QLOG_SERVER names; takes per second
// and the mean time of one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"
#include "framework/data/btrv.h"
#include "recmgr/place.h"
#include "recmgr/recmgr.h"
#include "recmgr/pg_storage.h"

namespace {

using bench::check;

// Seconds for takes serials of one counter on the log at path.
double takes_on(const std::string& path, int takes) {
  uint8_t pb[data::kPosBlockSize] = {};
  bench::create_log(path);
  uint16_t len = 0;
  std::string p = path;
  check(data::BTRV(data::B_OPEN, pb, nullptr, &len, p.data(), 0), "open");
  char name[] = "STX CQ-WPX-CW";
  auto t = bench::Clock::now();
  for (int i = 0; i < takes; ++i) {
    uint8_t buf[24] = {};
    buf[8] = uint8_t(i);  // now
    len = sizeof buf;
    check(data::BTRV(data::B_TAKE_COUNTER, pb, buf, &len, name, 0), "take");
    if (buf[0] != uint8_t(i + 1)) check(1, "the value taken");
  }
  double s = bench::seconds_since(t);
  len = 0;
  check(data::BTRV(data::B_CLOSE, pb, nullptr, &len, nullptr, 0), "close");
  return s;
}

void line(const char* where, int takes, double s) {
  std::printf("%-22s %10.0f takes/s  %8.3f ms each\n", where, takes / s, 1000 * s / takes);
}

}  // namespace

int main(int argc, char** argv) {
  const int takes = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp";
  if (takes < 1) return 2;
  const std::string server = recmgr::server_setting();
  const std::string tag = std::to_string(getpid());
  std::printf("%d serials of one contest, one after another\n", takes);
  if (server.empty()) {
    const std::string local = folder + "/serial_bench_" + tag + ".DAT";
    line("local log (SQLite)", takes, takes_on(local, takes));
    for (const char* ext : {"", "-wal", "-shm", ".lck"}) std::filesystem::remove(local + ext);
    return 0;
  }
#ifdef QLOG_HAVE_PG_STORAGE
  const std::string name = "serial_bench_" + tag;
  line("log server", takes, takes_on(name, takes));
  recmgr::drop_pg_storage(server, name);
#endif
  return 0;
}
