// SPDX-License-Identifier: MIT
#include "tests/support/stations.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "programs/logedit/logedit.h"

namespace qlogtest {

namespace ks = platform::ks;

Pipes::Pipes() {
  if (pipe(to_child) != 0 || pipe(to_parent) != 0) std::abort();
}

// Both processes keep both ends of each pipe open after the fork, so a dead peer gives no end of
// file; the 30 s poll limit ends the wait.
bool wait_byte(int fd) {
  struct pollfd p {fd, POLLIN, 0};
  char c;
  return poll(&p, 1, 30000) == 1 && read(fd, &c, 1) == 1;
}

void send_byte(int fd) {
  char c = 1;
  if (write(fd, &c, 1) != 1) std::abort();
}

int child_status(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

pid_t station_changing(Scenario& sc, Pipes& p, const char* number, bool say_unlocked) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  auto& t = sc.term;
  t.key(ks::chr('c'));
  t.key(ks::Enter).key(ks::chr('e'));  // by contact number, exact
  t.type(number).key(ks::Enter);
  t.then([&] {
    send_byte(p.to_parent[1]);
    if (!wait_byte(p.to_child[0])) _exit(2);
  });
  t.keys({ks::Esc, ks::chr('n')});
  if (say_unlocked) {
    t.then([&] {
      send_byte(p.to_parent[1]);
      if (!wait_byte(p.to_child[0])) _exit(3);
    });
  }
  t.keys({ks::Esc, ks::Esc});
  auto end = sc.run([] { logedit::run(); });
  // _exit keeps the child from returning into the forked test. Status 0 needs a chain to logmenu
  // with no keys left, 1 is any other end of run, 2 and 3 mean the parent's first or second byte
  // did not come.
  _exit(end.exec && end.path == "/opt/qlog/self/logmenu" && t.keys_left() == 0 ? 0 : 1);
}

}  // namespace qlogtest
