// SPDX-License-Identifier: MIT
#include "qso/cli.h"
#include "platform/visible.h"

#include <cstring>

namespace qso {

// Handles a lone --help, -h or --version and returns true once it has printed; with any other
// argument count it prints nothing and returns false.
bool help_or_version(int argc, char** argv, const char* program, const char* help, std::FILE* out) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(help, out);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    platform::say(out, "%s %s\n", program, QLOG_VERSION);
    return true;
  }
  return false;
}

}  // namespace qso
