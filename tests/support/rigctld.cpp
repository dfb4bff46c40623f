// SPDX-License-Identifier: MIT
#include "tests/support/rigctld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qlogtest {

namespace {

// Runs rigctld as a child process on a free loopback port and uses TCP connections to find out
// when it is listening. The constructor returns with pid_ set only after a connection succeeded,
// which is what ok() reports; stop ends the child and collects it. The radio's state is changed by
// running rigctl as a separate command against the same address.
bool answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace


bool Rigctld::installed() { return system("command -v rigctld >/dev/null 2>&1 && command -v rigctl >/dev/null 2>&1") == 0; }

Rigctld::Rigctld() {
  port_ = free_tcp_port();
  if (port_ == 0) return;
  std::string port = std::to_string(port_);
  pid_t pid = fork();
  if (pid == 0) {
    execlp("rigctld", "rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it copied from the test.
    _exit(127);
  }
  if (pid < 0) return;
  pid_ = pid;
  for (int i = 0; i < 100; ++i) {   // at most 5 s
    if (answers(port_)) return;
    int st;
    // Ends the wait early if the child has already exited, for instance because exec failed.
    if (waitpid(pid_, &st, WNOHANG) == pid_) break;
    usleep(50000);
  }
  stop();
}

Rigctld::~Rigctld() { stop(); }

void Rigctld::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int st;
  waitpid(pid_, &st, 0);
  // Makes ok() false and a second stop, such as the destructor's after an explicit one, do
  // nothing.
  pid_ = -1;
}

std::string Rigctld::address() const { return "127.0.0.1:" + std::to_string(port_); }

bool Rigctld::set(long hz, const char* mode, int passband) {
  char cmd[256];
  snprintf(cmd, sizeof cmd, "rigctl -m 2 -r %s F %ld M %s %d >/dev/null 2>&1", address().c_str(), hz, mode,
           passband);
  return system(cmd) == 0;
}

}  // namespace qlogtest
