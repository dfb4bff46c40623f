// SPDX-License-Identifier: MIT
#include "tests/support/sqlite_faults.h"

#include <sqlite3.h>

#include <cstring>

namespace qlogtest {

namespace {

// Wraps SQLite's default VFS in one that can make a chosen read, write or sync fail. install
// registers the wrapper as the new default; x_open then gives each file a method table whose calls
// go on to the real file, with x_read, x_write and x_sync asking fault_for first. Plan and
// counters sit in one static state shared by all connections, so a count covers every file opened
// through the wrapper, journals included. Arm the faults before opening the database: a connection
// opened earlier keeps the VFS it had.
struct FaultState {
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs vfs{};
  FaultPlan plan;
  FaultCounts counts;
  bool armed = false;
};

FaultState& faults() {
  // SQLite keeps the pointer to the registered VFS, so the struct holding it must stay at one
  // address for as long as SQLite may use it.
  static FaultState s;
  return s;
}

// One open file of the wrapping VFS: SQLite allocates szOsFile bytes, this
// struct followed by the real VFS's file.
struct FaultFile {
  // Must come first: SQLite hands back a sqlite3_file pointer, and ff casts it to the whole
  // struct.
  sqlite3_file base;
  // The real file starts right behind this struct, in the extra bytes that szOsFile asks for.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultFile* ff(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }

// The code the call gives, or SQLITE_OK when it goes through.
int fault_for(Fault kind, int ioerr) {
  FaultState& s = faults();
  long& n = kind == Fault::Read ? s.counts.reads : kind == Fault::Write ? s.counts.writes : s.counts.syncs;
  // Counts before looking at the plan, so calls are counted while disarmed too. A plan with nth 0
  // therefore only measures how many calls a piece of work makes.
  ++n;
  if (!s.armed || s.plan.nth <= 0 || s.plan.kind != kind) return SQLITE_OK;
  // With nth 3, only the third call of that kind fails; with sticky set, the third and all later
  // ones do.
  if (n != s.plan.nth && !(s.plan.sticky && n > s.plan.nth)) return SQLITE_OK;
  ++s.counts.failed;
  // disk_full replaces the error code for whichever kind the plan names, not just for writes.
  return s.plan.disk_full ? SQLITE_FULL : ioerr;
}

int x_close(sqlite3_file* f) {
  sqlite3_file* r = ff(f)->real();
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  // An injected fault returns before the real call, so the buffer is left as it was.
  if (int rc = fault_for(Fault::Read, SQLITE_IOERR_READ)) return rc;
  return ff(f)->real()->pMethods->xRead(ff(f)->real(), buf, n, off);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // The real file is not touched on a fault: it fails as a whole, never as a partial write.
  if (int rc = fault_for(Fault::Write, SQLITE_IOERR_WRITE)) return rc;
  return ff(f)->real()->pMethods->xWrite(ff(f)->real(), buf, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return ff(f)->real()->pMethods->xTruncate(ff(f)->real(), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (int rc = fault_for(Fault::Sync, SQLITE_IOERR_FSYNC)) return rc;
  return ff(f)->real()->pMethods->xSync(ff(f)->real(), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return ff(f)->real()->pMethods->xFileSize(ff(f)->real(), size);
}
int x_lock(sqlite3_file* f, int level) { return ff(f)->real()->pMethods->xLock(ff(f)->real(), level); }
int x_unlock(sqlite3_file* f, int level) { return ff(f)->real()->pMethods->xUnlock(ff(f)->real(), level); }
int x_check_reserved(sqlite3_file* f, int* out) {
  return ff(f)->real()->pMethods->xCheckReservedLock(ff(f)->real(), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return ff(f)->real()->pMethods->xFileControl(ff(f)->real(), op, arg);
}
int x_sector_size(sqlite3_file* f) { return ff(f)->real()->pMethods->xSectorSize(ff(f)->real()); }
int x_device_chars(sqlite3_file* f) {
  return ff(f)->real()->pMethods->xDeviceCharacteristics(ff(f)->real());
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return ff(f)->real()->pMethods->xShmMap(ff(f)->real(), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return ff(f)->real()->pMethods->xShmLock(ff(f)->real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { ff(f)->real()->pMethods->xShmBarrier(ff(f)->real()); }
int x_shm_unmap(sqlite3_file* f, int del) { return ff(f)->real()->pMethods->xShmUnmap(ff(f)->real(), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  // No memory-mapped reads: every read goes through x_read.
  (void)f, (void)off, (void)n;
  *out = nullptr;
  // SQLITE_OK with a null pointer is no error to SQLite; it means the page has to be fetched with
  // xRead.
  return SQLITE_OK;
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  (void)f, (void)off, (void)p;
  return SQLITE_OK;
}

// SQLite calls these by position, so the order must match sqlite3_io_methods. Version 3 tells it
// that the table goes as far as xFetch and xUnfetch.
const sqlite3_io_methods kMethods = {
    3,          x_close,         x_read,        x_write,          x_truncate,
    x_sync,     x_file_size,     x_lock,        x_unlock,         x_check_reserved,
    x_file_control, x_sector_size, x_device_chars, x_shm_map,     x_shm_lock,
    x_shm_barrier,  x_shm_unmap,   x_fetch,        x_unfetch,
};

int x_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  (void)vfs;
  FaultFile* file = ff(f);
  // Clears pMethods of the real file, so that the test after xOpen sees null if the real VFS
  // failed before setting it.
  std::memset(file->real(), 0, size_t(faults().real->szOsFile));
  int rc = faults().real->xOpen(faults().real, name, file->real(), flags, out_flags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open.
  file->base.pMethods = file->real()->pMethods ? &kMethods : nullptr;
  return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync) {
  return faults().real->xDelete(faults().real, name, sync);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return faults().real->xAccess(faults().real, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return faults().real->xFullPathname(faults().real, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return faults().real->xDlOpen(faults().real, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { faults().real->xDlError(faults().real, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) {
  return faults().real->xDlSym(faults().real, h, sym);
}
void x_dl_close(sqlite3_vfs*, void* h) { faults().real->xDlClose(faults().real, h); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return faults().real->xRandomness(faults().real, n, out); }
int x_sleep(sqlite3_vfs*, int us) { return faults().real->xSleep(faults().real, us); }
int x_current_time(sqlite3_vfs*, double* out) { return faults().real->xCurrentTime(faults().real, out); }
int x_last_error(sqlite3_vfs*, int n, char* out) {
  // Falls back to 0 if the real VFS does not provide this method.
  return faults().real->xGetLastError ? faults().real->xGetLastError(faults().real, n, out) : 0;
}
int x_current_time64(sqlite3_vfs*, sqlite3_int64* out) {
  return faults().real->xCurrentTimeInt64(faults().real, out);
}

void install() {
  FaultState& s = faults();
  // Installs once only. On a second pass the default VFS would be this wrapper itself, and its
  // calls would forward to themselves without end.
  if (s.real) return;
  s.real = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& v = s.vfs;
  // Version 2 is the first with xCurrentTimeInt64; the system call methods of version 3 are not
  // offered.
  v.iVersion = 2;
  // Room for both structs in one allocation: if this one takes 8 bytes and the real one 120,
  // SQLite allocates 128.
  v.szOsFile = int(sizeof(FaultFile)) + s.real->szOsFile;
  v.mxPathname = s.real->mxPathname;
  v.zName = "qlog-faults";
  v.xOpen = x_open;
  v.xDelete = x_delete;
  v.xAccess = x_access;
  v.xFullPathname = x_full_pathname;
  v.xDlOpen = x_dl_open;
  v.xDlError = x_dl_error;
  v.xDlSym = x_dl_sym;
  v.xDlClose = x_dl_close;
  v.xRandomness = x_randomness;
  v.xSleep = x_sleep;
  v.xCurrentTime = x_current_time;
  v.xGetLastError = x_last_error;
  v.xCurrentTimeInt64 = x_current_time64;
  // The 1 makes it the default, so code that opens a database without naming a VFS gets the
  // wrapper.
  sqlite3_vfs_register(&v, 1);
}

}  // namespace

void arm_faults(const FaultPlan& plan) {
  install();
  FaultState& s = faults();
  s.plan = plan;
  // Counting restarts with each plan, so nth is relative to this call and not to the start of the
  // program.
  s.counts = FaultCounts{};
  s.armed = true;
}

// The wrapper stays registered and open files stay usable; calls just pass through again. The
// counters keep their values and go on rising.
void disarm_faults() { faults().armed = false; }

// Refers to the live counters, so later file calls and the next arm_faults change what the caller
// sees; copy it to keep a value.
const FaultCounts& fault_counts() { return faults().counts; }

}  // namespace qlogtest
