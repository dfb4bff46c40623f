#include <cstdio>
#include <string>

#include "recmgr/recmgr.h"
#include "recmgr/storage.h"

namespace recmgr {

namespace {
std::string& detail() {
  static std::string d;
  return d;
}
}  // namespace

void set_status_detail(const std::string& text) { detail() = text; }
const std::string& status_detail() { return detail(); }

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
    case S_READ_ONLY:
    case S_DENIED: {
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

}  // namespace recmgr
