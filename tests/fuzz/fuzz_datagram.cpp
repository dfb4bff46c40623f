// SPDX-License-Identifier: MIT
// The digital-mode programs' UDP datagrams as the input gives them (up to
// 64 KB each): parsed, then sent to a real `logadif listen` on loopback in
// this process, through its receiving thread, queue and store into a fresh
// log, which must check sound afterwards.
// Input: datagrams separated by kSeparator.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "programs/logadif/datagram.h"
#include "programs/logadif/logadif.h"
#include "recmgr/recmgr.h"
#include "tests/fuzz/support/engine_ops.h"
#include "tests/fuzz/support/fuzz_support.h"
#include "tests/support/datagrams.h"

namespace {

constexpr size_t kMaxDatagram = 65507;  // the most UDP over IPv4 carries

// Waits for the listener's first line, sends the datagrams, then ends it as
// Ctrl-C would; reads its output to the end so that it never blocks on it.
void drive(int from, int port, const std::vector<std::string>& datagrams, pthread_t listener) {
  std::string seen;
  char buf[4096];
  bool sent = false;
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) break;
    if (sent) continue;
    seen.append(buf, size_t(n));
    if (seen.find("listening on") == std::string::npos || seen.find('\n') == std::string::npos) continue;
    qlogtest::send_datagrams("127.0.0.1", port, datagrams);
    // To the listening thread alone (libFuzzer's own threads would take a
    // signal to the process), where it waits blocked until the listener's
    // wait takes it and ends the run.
    pthread_kill(listener, SIGINT);
    sent = true;
  }
  close(from);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qlogfuzz::enter_scratch_folder();
  unsetenv("QLOG_SERVER");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> datagrams;
  for (std::string& d : qlogfuzz::split(data, size, 8)) {
    if (d.empty() || d.size() > kMaxDatagram) continue;
    logadif::Datagram parsed;
    logadif::parse_datagram(reinterpret_cast<const uint8_t*>(d.data()), d.size(), parsed);
    datagrams.push_back(std::move(d));
  }
  if (datagrams.empty()) return 0;

  qlogfuzz::remove_log("QLOG.DAT");
  int port = qlogtest::free_udp_port();
  int pipe_fd[2];
  if (port == 0 || pipe(pipe_fd) != 0) return 0;
  sigset_t interrupt, old;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &old);
  std::thread driver(drive, pipe_fd[0], port, datagrams, pthread_self());
  std::FILE* out = fdopen(pipe_fd[1], "w");
  std::FILE* err = std::fopen("/dev/null", "w");
  std::string address = "127.0.0.1:" + std::to_string(port);
  char prog[] = "logadif", cmd[] = "listen";
  char* argv[] = {prog, cmd, address.data(), nullptr};
  logadif::run(3, argv, stdin, out, err);
  std::fclose(out);
  std::fclose(err);
  driver.join();
  // A signal the run did not take (it failed before waiting) is dropped.
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGINT)) {
    int sig;
    sigwait(&interrupt, &sig);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  recmgr::reset_state();
  qlogfuzz::require_sound_log();
  return 0;
}
