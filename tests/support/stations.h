// SPDX-License-Identifier: MIT
// A second station on the same log, forked from the test: it holds a contact
// in CHANGE in logedit while the test works at the first station. The two
// talk through pipes, one byte per step.
#pragma once
#include <sys/types.h>

#include "tests/support/scenario.h"

namespace qlogtest {

struct Pipes {
  int to_child[2], to_parent[2];
  Pipes();
};

// A byte through a pipe, waited for at most 30 s.
bool wait_byte(int fd);
void send_byte(int fd);
// The exit status of a forked station (-1 when it did not exit).
int child_status(pid_t pid);

// Forks station one: it holds contact `number` in CHANGE and signals the
// parent, answers NO when told, and (with say_unlocked) signals once more
// while still in the log before it leaves to logmenu.
pid_t station_changing(Scenario& sc, Pipes& p, const char* number, bool say_unlocked);

}  // namespace qlogtest
