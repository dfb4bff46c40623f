// SPDX-License-Identifier: MIT
// Flat files of fixed-size records, by handle; misuse and failed record
// transfers end the program.
#pragma once

namespace help {

struct RfSlot {
  int handle;
  int record_size;
};
struct RecFileState {
  bool set_up = false;
  RfSlot rf_table[16];
};
RecFileState& recfiles();

int rf_open(const char* path, int mode, int record_size, int* handle_out);
// A new file of that name only, never one or a symlink someone else put
// there (platform::create_exclusive), with mode; -1 with errno.
int rf_create_new(const char* path, int record_size, unsigned mode);
int rf_read(int handle, int record, void* buffer);
int rf_write(int handle, int record, const void* buffer);
void rf_close(int handle);
void rf_close_all();

void reset_recfiles();  // tests

}  // namespace help
