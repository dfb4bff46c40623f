// The record manager's storage back ends that engine tests run against:
// SQLite always, PostgreSQL when QLOG_TEST_SERVER names a test server.
#pragma once
#include <string>
#include <vector>

namespace qlogtest {

std::vector<std::string> backends();
// Points the engine at the back end (sets or unsets QLOG_SERVER).
void use_backend(const std::string& name);

}  // namespace qlogtest
