// SPDX-License-Identifier: MIT
#include "framework/help/recfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/control/control.h"
#include "framework/screen/video.h"
#include "platform/files.h"
#include "platform/state_reset.h"
#include "platform/visible.h"

namespace help {

// Reads and writes fixed-size records in up to 16 open files, found by descriptor in one shared
// table. rf_open and rf_create_new put a descriptor and its record size into a free slot,
// record_io looks them up for both directions, and rf_close frees the slot. A failed open is
// returned as -1, while misuse, a full table or a failed transfer goes to control::abort_program.
RecFileState& recfiles() {
  static RecFileState s = (platform::hook_reset(reset_recfiles), RecFileState{});
  return s;
}

namespace {

// A free slot has handle -1, but a new RecFileState holds zeros, which would look like descriptor
// 0 in use. The table must be filled before the first search, and the closing functions check
// set_up so as not to close descriptor 0.
void set_up_table() {
  RecFileState& t = recfiles();
  if (t.set_up) return;
  for (RfSlot& slot : t.rf_table) slot = RfSlot{-1, 0};
  t.set_up = true;
}

// Called with -1 it finds a free slot, so callers looking for an open file must reject negative
// handles first.
RfSlot* find_slot(int handle) {
  for (RfSlot& slot : recfiles().rf_table)
    if (slot.handle == handle) return &slot;
  return nullptr;
}

// Full transfers only: a short count is as fatal as an error.
bool transfer_all(int fd, void* buf, size_t n, bool writing) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t got = writing ? ::write(fd, p + done, n - done) : ::read(fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    // A read result of 0 is the end of the file, so a record cut off there fails instead of being
    // returned in part.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

struct Messages {
  const char* not_set_up;
  const char* bad_handle;
  const char* not_in_table;
  const char* seek;
  const char* transfer;
};
constexpr Messages kRead = {
    "ABORT (2): Attempted to Read from a file before it was Opened.",
    "ABORT (3): Attempted to Read from a file before it was Opened.",
    "ABORT (4): Attempted to Read from a file before it was Opened.",
    "ABORT (5): Attempted to Access Non-Existant Data Record.",
    "ABORT (6): Attempt to Read Data Record Failed.",
};
constexpr Messages kWrite = {
    "ABORT (7): Attempt to Write to a file before it was Opened.",
    "ABORT (8): Attempt to Write to a file before it was Opened.",
    "ABORT (9): Attempt to Write to a file before it was Opened.",
    "ABORT (10): Attempted to Access Non-Existant Data Record.",
    "ABORT (11): Attempt to Write Data Record failed.",
};

int record_io(int handle, int record, void* buffer, bool writing) {
  const Messages& m = writing ? kWrite : kRead;
  if (!recfiles().set_up) control::abort_program("%s", m.not_set_up);
  if (handle < 0) control::abort_program("%s", m.bad_handle);
  RfSlot* slot = find_slot(handle);
  if (slot == nullptr) control::abort_program("%s", m.not_in_table);
  // Record 3 of 6 bytes starts at byte 18. The cast comes first so that the product is computed as
  // off_t, not int.
  off_t offset = static_cast<off_t>(record) * slot->record_size;
  if (::lseek(handle, offset, SEEK_SET) < 0) control::abort_program("%s", m.seek);
  // A negative size is refused before its cast to size_t would turn it into a huge count.
  if (slot->record_size < 0 || !transfer_all(handle, buffer, static_cast<size_t>(slot->record_size), writing))
    control::abort_program("%s", m.transfer);
  return slot->record_size;
}

}  // namespace

int rf_open(const char* path, int mode, int record_size, int* handle_out) {
  set_up_table();
  // The slot is found before the file is opened, so a full table is reported with no descriptor
  // left over.
  RfSlot* slot = find_slot(-1);
  if (slot == nullptr) control::abort_program("ABORT (1): Tried to Open Too Many files.");
  if (mode != 1 && mode != 2 && mode != 3) {
    std::fputs("\nBad open mode specified", stderr);
    std::fflush(stderr);
    platform::say(stderr, " (file %s) \n", path);
    std::fflush(stderr);
    screen::get_key();
    mode = 2;
  }
  // Close-on-exec: the help editor started from the help window must not
  // inherit the help files.
  int flags = O_RDWR | O_CLOEXEC;
  // Mode 2 creates a missing file and keeps the contents of an existing one; modes 1 and 3 both
  // need the file to exist.
  if (mode == 2) flags |= O_CREAT;
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) *slot = RfSlot{fd, record_size};
  if (handle_out != nullptr) *handle_out = fd;
  return fd;
}

int rf_create_new(const char* path, int record_size, unsigned mode) {
  set_up_table();
  RfSlot* slot = find_slot(-1);
  if (slot == nullptr) control::abort_program("ABORT (1): Tried to Open Too Many files.");
  int fd = platform::create_exclusive(path, mode_t(mode));
  if (fd >= 0) *slot = RfSlot{fd, record_size};
  return fd;
}

int rf_read(int handle, int record, void* buffer) { return record_io(handle, record, buffer, false); }

int rf_write(int handle, int record, const void* buffer) {
  // The const can be cast away because record_io only reads the buffer when writing is true.
  return record_io(handle, record, const_cast<void*>(buffer), true);
}

void rf_close(int handle) {
  if (handle < 0 || !recfiles().set_up) return;
  bool closed = false;
  for (RfSlot& slot : recfiles().rf_table) {
    if (slot.handle != handle) continue;
    // Should several slots hold the same handle, the descriptor is closed once and each of them is
    // freed.
    if (!closed) ::close(handle);
    closed = true;
    slot = RfSlot{-1, 0};
  }
}

void rf_close_all() {
  if (!recfiles().set_up) return;
  for (RfSlot& slot : recfiles().rf_table) {
    if (slot.handle >= 0) ::close(slot.handle);
    slot = RfSlot{-1, 0};
  }
}

void reset_recfiles() {
  // Closing comes first, as the new state no longer knows the open descriptors.
  rf_close_all();
  recfiles() = RecFileState{};
}

}  // namespace help
