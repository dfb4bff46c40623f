// SPDX-License-Identifier: MIT
// Small helpers that several test programs share: environment settings for
// one test (envvar.h), whole files, a fixed clock, and a log file made of records.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qso/contact.h"
#include "tests/support/backends.h"
#include "tests/support/envvar.h"
#include "tests/support/scenario.h"

namespace qlogtest {

// Tests run once per record manager back end, the parameter naming it;
// PostgreSQL only when QLOG_TEST_SERVER names a test server.
class BackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const char* server = std::getenv("QLOG_TEST_SERVER");
    if (GetParam() == "postgres" && (!server || !*server)) GTEST_SKIP() << "QLOG_TEST_SERVER is not set";
    backend.set(backend_server(GetParam()));
  }
  EnvVar backend{"QLOG_SERVER"};
};

// The bytes of a file; empty when it cannot be read.
std::string read_text(const std::string& path);
// Creates (or empties) the file with the bytes of text; fails the test when
// it cannot.
void write_text(const std::string& path, const std::string& text);

// Stops the scenario's clock at the given local time (year as in struct tm,
// month from 0).
void fix_clock(Scenario& sc, int tm_year, int tm_mon, int tm_mday, int tm_hour);

// Creates QLOG.DAT in the current folder with the records, and closes it.
void write_contacts(const std::vector<qso::ContactRecord>& records);
// The same as the build before 15-character calls made it: records of 190
// bytes (each call fits 9), keys where that build had them.
void write_earlier_contacts(const std::vector<qso::ContactRecord>& records);

}  // namespace qlogtest
