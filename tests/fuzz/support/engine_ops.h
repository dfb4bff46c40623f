// SPDX-License-Identifier: MIT
// The record manager calls the log-file targets make on an open file: every
// key walked both ways, reads by value, and an insert, update and delete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qlogfuzz {

// Opens path through BTRV and, when that works, reads and writes it; the
// record bytes for the writes come from bytes. Returns the open's status.
int exercise_log(const char* path, const std::string& bytes);

// A fresh scratch folder for the whole fuzzing process (on a memory file
// system when there is one), made the current folder.
void enter_scratch_folder();
// Removes the log's files (the log, its journal, shared memory and lock).
void remove_log(const char* path);

}  // namespace qlogfuzz
