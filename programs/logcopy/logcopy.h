// SPDX-License-Identifier: MIT
// logcopy: copies a log between this station's own file and the shared log
// server named by QLOG_SERVER, record for record with its keys.
#pragma once
#include <cstdio>

namespace logcopy {

// Exit statuses.
enum : int { kCopied = 0, kFailed = 1, kUsage = 2 };

// The whole program: arguments as main gets them; messages go to err,
// the summary and --help to out.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace logcopy
