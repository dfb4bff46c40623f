#include "recmgr/recmgr.h"

#include <cstdio>

#include "recmgr/status.h"

namespace recmgr {

const char* status_text(int st) {
  switch (st) {
    case S_IO_ERROR: return "read or write error";
    case S_NOT_FOUND: case S_NO_FILE: return "no such log";
    case S_DUPLICATE: return "duplicate key value";
    case S_BAD_NAME: return "not a usable file name";
    case S_NOT_LOADED: return "the log server cannot be reached";
    case S_NOT_LOG: return "not a log file";
    case S_FILE_EXISTS: return "it exists already; nothing is overwritten";
    case S_RECORD_IN_USE: case S_FILE_IN_USE: return "in use by another station";
    case S_NETWORK_FS: return "on a network file system";
  }
  return "record manager error";
}

int status_of(Res r) {
  switch (r) {
    case Res::Ok: return S_OK;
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
  }
  return S_IO_ERROR;
}

Status Status::of(Res r, std::string message) { return Status(status_of(r), std::move(message)); }

std::string Status::describe() const {
  char code[24];
  std::snprintf(code, sizeof code, " (status %d)", code_);
  return (message_.empty() ? std::string(status_text(code_)) : message_) + code;
}

}  // namespace recmgr
