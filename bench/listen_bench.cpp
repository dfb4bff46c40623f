// SPDX-License-Identifier: MIT
// How fast `logadif listen` takes a burst of "Logged ADIF" datagrams into
// the log, and whether it loses any: 10,000 distinct FT8 contacts sent to it
// on loopback as fast as the socket takes them, timed until the listener has
// printed every contact. Runs the built program on a log in a fresh folder
// (QLOG_SERVER set: on that server). Usage: listen_bench [COUNT]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "tests/support/datagrams.h"

namespace {

// Contact i: a call of its own, one minute apart over seven days.
std::string logged_adif(int i) {
  char call[16], date[16], time[16];
  snprintf(call, sizeof call, "K%dX%c%c", i % 10, 'A' + i / 10 % 26, 'A' + i / 260 % 26);
  snprintf(call + strlen(call), sizeof call - strlen(call), "%d", i / 6760);
  int minute = i % (7 * 1440);
  snprintf(date, sizeof date, "202612%02d", 1 + minute / 1440);
  snprintf(time, sizeof time, "%02d%02d00", minute % 1440 / 60, minute % 60);
  return qlogtest::logged_adif({{"call", call}, {"gridsquare", "FN42"}, {"mode", "FT8"}, {"rst_sent", "-10"},
                                {"rst_rcvd", "-12"}, {"qso_date", date}, {"time_on", time},
                                {"qso_date_off", date}, {"time_off", time}, {"band", "20m"},
                                {"freq", "14.075210"}, {"station_callsign", "N0CALL"},
                                {"my_gridsquare", "FN31"}, {"tx_pwr", "50"}});
}

// Lines of the listener's output, read with a deadline.
struct Lines {
  int fd;
  std::string pending;
  bool next(std::string& line, double seconds) {
    auto start = bench::Clock::now();
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return true;
      }
      double left = seconds - bench::seconds_since(start);
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) != 1) return false;
      char buf[65536];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 10000;
  if (count < 1) count = 10000;
  // The program beside ours: build/bench/.. /bin/logadif, found before the
  // folder changes.
  char self[PATH_MAX];
  if (!realpath(argv[0], self)) return 1;
  std::string me = self;
  std::string bin = me.substr(0, me.rfind('/') + 1) + "../bin/logadif";
  char dir[] = "/tmp/qlog-listen-bench.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  int port = qlogtest::free_udp_port();
  std::string where = "127.0.0.1:" + std::to_string(port);

  int out[2];
  if (pipe(out) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(bin.c_str(), "logadif", "listen", where.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  Lines lines{out[0], {}};
  std::string line;
  if (!lines.next(line, 30) || line.find("listening") == std::string::npos) {
    fprintf(stderr, "listen_bench: %s did not start (%s)\n", bin.c_str(), line.c_str());
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 1;
  }

  std::vector<std::string> burst;
  burst.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) burst.push_back(logged_adif(i));
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto start = bench::Clock::now();
  int sent = 0;
  for (const auto& d : burst)
    if (sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(d.size()))
      ++sent;
  double send_time = bench::seconds_since(start);
  close(fd);

  // A contact's line starts with its number.
  int stored = 0;
  while (stored < sent && lines.next(line, 120)) {
    size_t i = line.find_first_not_of(' ');
    if (i != std::string::npos && line[i] >= '0' && line[i] <= '9') ++stored;
  }
  double total = bench::seconds_since(start);
  kill(pid, SIGTERM);
  std::string summary;
  while (lines.next(line, 30)) summary = line;
  int status = 0;
  waitpid(pid, &status, 0);
  std::string cleanup = std::string("rm -rf ") + dir;
  if (system(cleanup.c_str()) != 0) return 1;

  printf("burst of %d datagrams (%d sent in %.3f s) to %s\n", count, sent, send_time, where.c_str());
  printf("stored %d contacts in %.3f s: %.0f contacts/s, %d lost\n", stored, total, stored / total, sent - stored);
  printf("%s\n", summary.c_str());
  return stored == sent && sent == count ? 0 : 1;
}
