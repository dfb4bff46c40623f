// SPDX-License-Identifier: MIT
// Program chaining: the next program replaces this one. Above the layers
// whose files it closes first.
#pragma once

namespace control {

// Replaces the program with prog: an absolute name as it is, any other
// under the programs' folder (the absolute value of the environment
// variable dir_var, else of LOGDIR, else the running program's folder),
// never the current folder or PATH. Ends with status 0 when there is no
// program or the exec fails.
[[noreturn]] void chain_program(const char* dir_var, const char* prog);

}  // namespace control
