// Program chaining: the next program replaces this one. Above the layers
// whose files it closes first.
#pragma once

namespace control {

// Replaces the program with prog, found through the directory named by the
// environment variable dir_var (or by the bare name); ends with status 0
// when there is no program or the exec fails.
[[noreturn]] void chain_program(const char* dir_var, const char* prog);

}  // namespace control
