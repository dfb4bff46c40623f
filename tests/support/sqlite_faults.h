// SPDX-License-Identifier: MIT
// I/O faults under the SQLite storage for tests: an SQLite VFS that wraps the
// default one and makes the n-th read, write or sync of any database or
// journal file fail, or report a full disk. Installed as the default VFS, so
// the storage itself needs no hook.
#pragma once

namespace qlogtest {

enum class Fault { Read, Write, Sync };

struct FaultPlan {
  Fault kind = Fault::Write;
  long nth = 0;          // 0: nothing fails (calls are still counted)
  bool disk_full = false;  // SQLITE_FULL instead of an I/O error
  bool sticky = false;   // every call of that kind from the n-th on fails
};

struct FaultCounts {
  long reads = 0, writes = 0, syncs = 0;
  long failed = 0;       // calls made to fail so far
};

// Installs the wrapping VFS as SQLite's default (once) and starts a plan
// with the counts at zero.
void arm_faults(const FaultPlan& plan);
// Back to no faults; the counts stay readable.
void disarm_faults();
const FaultCounts& fault_counts();

}  // namespace qlogtest
