// SPDX-License-Identifier: MIT
// Runs a command-line program's run() in this process with its standard
// output and error caught, as the tests of logcopy and logadif need.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qlogtest {

struct CliResult {
  int rc;
  std::string out, err;
};

// run gets argc and argv (name first, then args) and the two caught streams.
CliResult run_cli(const char* name, std::vector<std::string> args,
                  const std::function<int(int, char**, std::FILE*, std::FILE*)>& run);

// logadif with standard input reading stdin_text (none: /dev/null), and
// logcopy; the record manager's state is put back after each, as a new
// process would find it.
CliResult logadif_run(std::vector<std::string> args, const std::string& stdin_text = "");
CliResult logcopy_run(std::vector<std::string> args);

}  // namespace qlogtest
