// SPDX-License-Identifier: MIT
// What every command-line program of the logbook answers the same way.
#pragma once
#include <cstdio>

namespace qso {

// "PROGRAM --help" (or -h) puts help on out, "PROGRAM --version" the
// version: true when argv was one of them (the program then ends with 0).
bool help_or_version(int argc, char** argv, const char* program, const char* help, std::FILE* out);

}  // namespace qso
