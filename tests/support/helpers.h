// Small helpers that several test programs share: environment settings for
// one test, whole files, a fixed clock, and a log file made of records.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "programs/logbook/contact.h"
#include "tests/support/backends.h"
#include "tests/support/scenario.h"

namespace qlogtest {

// Sets or clears an environment variable for one test.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Tests run once per record manager back end, the parameter naming it;
// PostgreSQL only when QLOG_TEST_SERVER names a test server.
class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const char* server = std::getenv("QLOG_TEST_SERVER");
    if (GetParam() == "postgres" && (!server || !*server)) GTEST_SKIP() << "QLOG_TEST_SERVER is not set";
    use_backend(GetParam());
  }
  void TearDown() override { use_backend("sqlite"); }
};

// The bytes of a file; empty when it cannot be read.
std::string read_text(const std::string& path);

// Stops the scenario's clock at the given local time (year as in struct tm,
// month from 0).
void fix_clock(Scenario& sc, int tm_year, int tm_mon, int tm_mday, int tm_hour);

// Creates QLOG.DAT in the current folder with the records, and closes it.
void write_contacts(const std::vector<logbook::ContactRecord>& records);

}  // namespace qlogtest
