// Allocation, fatal stop and program chaining.
#pragma once
#include <cstddef>

namespace control {

// A block whose first size bytes are zero; never returns without a block.
void* alloc_zeroed(size_t size);
// Writes the message to standard error and ends with exit status 1.
[[noreturn]] void abort_program(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Replaces the program with prog, found through the directory named by the
// environment variable dir_var (or by the bare name); ends with status 0
// when there is no program or the exec fails.
[[noreturn]] void chain_program(const char* dir_var, const char* prog);

}  // namespace control
