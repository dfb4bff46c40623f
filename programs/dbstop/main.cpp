// SPDX-License-Identifier: MIT
// dbstop: tells the record manager to unload. No output; the exit status is
// the record manager's status (20 when none is loaded). Other arguments
// than --help and --version are ignored, as batch files have always had it.
#include <cstdio>

#include "qso/cli.h"
#include "recmgr/place.h"

namespace {

const char kHelp[] =
    "Usage: dbstop\n"
    "Asks the record manager to stop and prints nothing. The exit status is\n"
    "the record manager's: 0 when it answered the stop (with QLOG_SERVER set:\n"
    "the log server answers), 20 when none is loaded (always for a local log,\n"
    "which keeps nothing resident; with QLOG_SERVER set: the server cannot be\n"
    "reached). A shared server is never stopped.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (qso::help_or_version(argc, argv, "dbstop", kHelp, stdout)) return 0;
  // The server QLOG_SERVER names, or the local record manager (nothing resident).
  return recmgr::stop_at(recmgr::place_of(""));
}
