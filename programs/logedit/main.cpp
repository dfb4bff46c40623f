// SPDX-License-Identifier: MIT
#include <cstring>
#include <vector>

#include "framework/chain/startup.h"
#include "platform/visible.h"
#include "programs/logedit/exchange.h"
#include "programs/logedit/logedit.h"

// logedit's own option, --contest NAME (or --contest=NAME), is taken off
// the command line; the rest is the screen program's.
int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--contest") == 0) {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        platform::say(stderr, "logedit: --contest needs a contest's name (a row of contests.tab)\n");
        return 2;
      }
      logedit::contest_option() = argv[++i];
    } else if (std::strncmp(argv[i], "--contest=", 10) == 0 && argv[i][10]) {
      logedit::contest_option() = argv[i] + 10;
    } else {
      rest.push_back(argv[i]);
    }
  }
  rest.push_back(nullptr);
  return control::screen_main(static_cast<int>(rest.size()) - 1, rest.data(), logedit::kProgram, logedit::run);
}
