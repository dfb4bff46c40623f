// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "recmgr/recmgr.h"
#include "recmgr/status.h"
#include "recmgr/storage.h"

namespace recmgr {

// Failures become words here in steps: status_of turns a storage result into a status number,
// status_text turns the number into a phrase, and Status::describe joins the two. os_cause words
// an errno instead, and its empty string means there is nothing to add. The detail text behind
// set_status_detail is one string for the whole process and shows up only in the read-only and
// denied phrases.
std::string os_cause(int err, const std::string& path) {
  switch (err) {
    case EMFILE:
    case ENFILE:
      return "too many open files: the descriptor limit is reached (ulimit -n)";
    case ENOSPC:
    case EDQUOT:
      return "disk full";
    case EACCES:
    case EPERM:
    case EROFS: {
      // The log itself, else its folder (where the journal files go).
      std::string where = path;
      // A log that can itself be read and written is not what was refused, so the folder gets
      // named. The reason still comes from err, since access may change errno.
      if (::access(path.c_str(), R_OK | W_OK) == 0) where = "the folder of " + path;
      return "permission denied on " + where + ": " + std::strerror(err);
    }
    case ENOENT: {
      // SQLite makes its -wal and -shm files beside the log: in a folder
      // the process may not write, the one it could not make is missing.
      size_t slash = path.rfind('/');
      // QLOG.DAT gives ".", /QLOG.DAT gives "/" and /club/QLOG.DAT gives "/club".
      std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      // errno is looked at only once access has failed, so it belongs to this test and not to the
      // caller's failure.
      if (::access(folder.c_str(), W_OK) == 0 || (errno != EACCES && errno != EPERM && errno != EROFS))
        return {};
      return "permission denied on the folder of " + path + ": " + std::strerror(errno);
    }
    default:
      return {};
  }
}

namespace {
std::string& detail() {
  static std::string d;
  return d;
}
}  // namespace

void set_status_detail(const std::string& text) { detail() = text; }
const std::string& status_detail() { return detail(); }

const char* status_text(int st) {
  // A cause noted for this status wins over the fixed phrases below.
  if (const char* why = noted_cause(st)) return why;
  switch (st) {
    case S_IO_ERROR: return "read or write error";
    case S_NOT_FOUND: case S_NO_FILE: return "no such log";
    case S_DUPLICATE: return "duplicate key value";
    case S_DISK_FULL: return "disk full";
    case S_BAD_NAME: return "not a usable file name";
    case S_NOT_LOADED: return "the log server cannot be reached";
    case S_NOT_LOG: return "not a log file";
    case S_FILE_EXISTS: return "it exists already; nothing is overwritten";
    case S_RECORD_IN_USE: case S_FILE_IN_USE: return "in use by another station";
    case S_NETWORK_FS: return "on a network file system";
    case S_READ_ONLY:
    case S_DENIED: {
      // Static because the caller gets a pointer into it; the next read-only or denied text
      // overwrites it, and words past 511 bytes are cut.
      static char text[512];
      const char* what = st == S_READ_ONLY ? "the log can only be read here" : "permission denied";
      if (detail().empty()) return what;
      std::snprintf(text, sizeof text, "%s (%s)", what, detail().c_str());
      return text;
    }
    case S_FOREIGN_SCHEMA: return "holds triggers, views or tables that are not a log's (logcopy --check lists them)";
  }
  return "record manager error";
}

int status_of(Res r) {
  switch (r) {
    case Res::Ok: return S_OK;
    // Shares its status with NoSuchFile, so a missing row and a missing log can't be told apart
    // afterwards.
    case Res::NotFound: return S_NO_FILE;
    case Res::Duplicate: return S_DUPLICATE;
    case Res::Locked: return S_RECORD_IN_USE;
    case Res::Busy: return S_FILE_IN_USE;
    case Res::NoSuchFile: return S_NO_FILE;
    case Res::Exists: return S_FILE_EXISTS;
    case Res::NotLog: return S_NOT_LOG;
    case Res::NetworkFs: return S_NETWORK_FS;
    case Res::DiskFull: return S_DISK_FULL;
    case Res::Error: return S_IO_ERROR;
    case Res::NotStarted: return S_NOT_LOADED;
    case Res::BadName: return S_BAD_NAME;
    case Res::ForeignSchema: return S_FOREIGN_SCHEMA;
    case Res::ReadOnly: return S_READ_ONLY;
    case Res::Denied: return S_DENIED;
  }
  return S_IO_ERROR;
}

Status Status::of(Res r, std::string message) { return Status(status_of(r), std::move(message)); }

std::string Status::describe() const {
  // The longest int gives 21 characters and the terminating null, so 24 bytes hold any code.
  char code[24];
  std::snprintf(code, sizeof code, " (status %d)", code_);
  return (message_.empty() ? std::string(status_text(code_)) : message_) + code;
}

}  // namespace recmgr
