// SPDX-License-Identifier: MIT
// The record manager's storage back ends that engine tests run against:
// SQLite always, PostgreSQL when QLOG_TEST_SERVER names a test server.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/envvar.h"

namespace qlogtest {

std::vector<std::string> backends();
// The QLOG_SERVER setting that points the engine at the back end: for
// "postgres" the test server in a schema of its own, for SQLite none.
std::optional<std::string> backend_server(const std::string& name);

// Runs one statement on the server that conninfo names (a test's own
// schema): true when it succeeded.
bool server_exec(const std::string& conninfo, const std::string& sql);

// Waits until the test server has no session left whose application_name is
// name (a client killed mid-transaction leaves its server process running
// until it notices; its commit may land after the kill). False when the server
// cannot be asked, or the sessions outlive wait_seconds.
bool wait_for_sessions_to_end(const std::string& name, double wait_seconds = 120);

// Tests of the PostgreSQL back end alone, skipped unless QLOG_TEST_SERVER
// names a test server; server is the connection string to the test's own
// schema.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = std::getenv("QLOG_TEST_SERVER");
    if (!t || !*t) GTEST_SKIP() << "QLOG_TEST_SERVER is not set";
    server = *backend_server("postgres");
    backend.set(server);
  }
  EnvVar backend{"QLOG_SERVER"};
  std::string server;
};

// The test server as a program meets it through a gate that the test can
// shut (every connection dropped, new ones refused at once, as when the
// server stops) and open again: a loopback TCP port in front of the server's
// Unix socket. Only for a QLOG_TEST_SERVER with host=<socket folder>.
class ServerGate {
 public:
  ServerGate();
  ~ServerGate();
  ServerGate(const ServerGate&) = delete;
  ServerGate& operator=(const ServerGate&) = delete;
  bool ok() const { return listen_fd_ >= 0 && !socket_path_.empty(); }
  // QLOG_SERVER as it stands (the test's schema kept), through the gate.
  std::string conninfo() const;
  void shut();  // returns once every connection is closed
  void open();

 private:
  void run();
  int listen_fd_ = -1;
  int port_ = 0;
  std::string socket_path_;
  std::atomic<bool> open_{true}, stop_{false};
  std::atomic<int> shut_asked_{0}, shut_done_{0};
  std::thread thread_;
};

}  // namespace qlogtest
