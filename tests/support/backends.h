// The record manager's storage back ends that engine tests run against:
// SQLite always, PostgreSQL when QLOG_TEST_SERVER names a test server.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qlogtest {

std::vector<std::string> backends();
// Points the engine at the back end (sets or unsets QLOG_SERVER).
void use_backend(const std::string& name);

// Tests of the PostgreSQL back end alone, skipped unless QLOG_TEST_SERVER
// names a test server; server is the connection string to the test's own
// schema.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = std::getenv("QLOG_TEST_SERVER");
    if (!t || !*t) GTEST_SKIP() << "QLOG_TEST_SERVER is not set";
    use_backend("postgres");
    server = std::getenv("QLOG_SERVER");
  }
  void TearDown() override { use_backend("sqlite"); }
  std::string server;
};

}  // namespace qlogtest
