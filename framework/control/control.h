// SPDX-License-Identifier: MIT
// Allocation and fatal stop.
#pragma once
#include <cstddef>

namespace control {

// A block whose first size bytes are zero; never returns without a block.
void* alloc_zeroed(size_t size);
// Writes the message to standard error and ends with exit status 1.
[[noreturn]] void abort_program(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace control
