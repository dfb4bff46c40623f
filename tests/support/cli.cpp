// SPDX-License-Identifier: MIT
#include "tests/support/cli.h"

#include <cstdlib>

namespace qlogtest {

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
  std::fclose(out);
  std::fclose(err);
  CliResult r{rc, o ? o : "", e ? e : ""};
  std::free(o);
  std::free(e);
  return r;
}

}  // namespace qlogtest
