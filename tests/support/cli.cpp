// SPDX-License-Identifier: MIT
#include "tests/support/cli.h"

#include <cstdlib>

#include "programs/logadif/logadif.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/recmgr.h"

namespace qlogtest {

// Calls a program's run function in this process with a built argv and two memory streams, then
// returns its exit code and the text it wrote. The logadif and logcopy wrappers add their input
// and reset the record manager afterwards, so that one run's state does not reach the next.
CliResult run_cli(const char* name, std::vector<std::string> args,
                  const std::function<int(int, char**, std::FILE*, std::FILE*)>& run) {
  args.insert(args.begin(), name);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char *o = nullptr, *e = nullptr;
  size_t on = 0, en = 0;
  std::FILE* out = open_memstream(&o, &on);
  std::FILE* err = open_memstream(&e, &en);
  int rc = run(static_cast<int>(args.size()), argv.data(), out, err);
  // The buffer pointers and sizes are only sure to be current after a flush or close, so both
  // streams are closed before o and e are read.
  std::fclose(out);
  std::fclose(err);
  CliResult r{rc, o ? o : "", e ? e : ""};
  std::free(o);
  std::free(e);
  return r;
}

CliResult logadif_run(std::vector<std::string> args, const std::string& stdin_text) {
  std::string input = stdin_text;
  // An empty text goes through /dev/null because fmemopen may refuse a buffer of size zero.
  std::FILE* in = input.empty() ? std::fopen("/dev/null", "r") : fmemopen(input.data(), input.size(), "r");
  CliResult r = run_cli("logadif", std::move(args), [in](int argc, char** argv, std::FILE* out, std::FILE* err) {
    return logadif::run(argc, argv, in, out, err);
  });
  std::fclose(in);
  recmgr::reset_state();
  return r;
}

CliResult logcopy_run(std::vector<std::string> args) {
  CliResult r = run_cli("logcopy", std::move(args), logcopy::run);
  recmgr::reset_state();
  return r;
}

}  // namespace qlogtest
