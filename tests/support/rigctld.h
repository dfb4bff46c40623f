// SPDX-License-Identifier: MIT
// A real hamlib rigctld with its dummy radio (model 1) on a free loopback
// port, started and stopped by the test; rigctl sets what it reports.
#pragma once
#include <sys/types.h>

#include <string>

#include "tests/support/ports.h"

namespace qlogtest {

class Rigctld {
 public:
  Rigctld();   // starts it; ok() tells whether it answers
  ~Rigctld();  // stops it
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  static bool installed();
  bool ok() const { return pid_ > 0; }
  // "127.0.0.1:PORT"
  std::string address() const;
  int port() const { return port_; }
  // rigctl -m 2 -r ADDRESS F hz M mode passband; true when it succeeded.
  bool set(long hz, const char* mode, int passband);
  void stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};


}  // namespace qlogtest
