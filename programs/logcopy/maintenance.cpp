// SPDX-License-Identifier: MIT
#include "programs/logcopy/maintenance.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "qso/backup.h"
#include "qso/kept.h"
#include "programs/logcopy/logcopy.h"
#include "recmgr/sqlite_maintenance.h"
#include "platform/visible.h"

namespace logcopy {

namespace {

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Both work on the file itself: say so when the programs would use the server.
void note_server(const recmgr::Place& place, std::FILE* out) {
  const std::string& log = place.path;
  if (place.shared())
    platform::say(out,
                 "logcopy: QLOG_SERVER is set, but this works on the local file %s; a shared log "
                 "is backed up and checked on its server (see README)\n",
                 log.c_str());
}

}  // namespace

int backup(const recmgr::Place& place, const std::string& copy, std::FILE* out, std::FILE* err) {
  note_server(place, out);
  const std::string& log = place.path;
  std::string target = copy;
  long records = 0;
  const recmgr::Place local_log{"", log};
  recmgr::Status st;
  if (target.empty() || is_folder(target)) {
    std::time_t now = std::time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    std::string dir = target.empty() ? folder_of(log) : target;
    st = qso::write_timed_backup(local_log, dir == "." && copy.empty() ? "" : dir, local, &records, target);
  } else {
    st = qso::write_backup(local_log, target, &records);
  }
  if (!st.ok()) {
    platform::say(err, "logcopy: no backup of %s written to %s: %s\n", log.c_str(), target.c_str(),
                 st.describe().c_str());
    return kFailed;
  }
  platform::say(out, "logcopy: backup of %s written to %s (%ld records)\n", log.c_str(), target.c_str(),
               records);
  return kCopied;
}

int check(const recmgr::Place& place, std::FILE* out, std::FILE* err) {
  note_server(place, out);
  const std::string& log = place.path;
  recmgr::CheckResult found;
  std::string why;
  // A contact's variable part is its kept fields.
  auto kept_sound = [](const uint8_t* p, size_t n) {
    return qso::kept_valid(std::string_view(reinterpret_cast<const char*>(p), n));
  };
  recmgr::Res r = recmgr::check_sqlite_log(log, found, &why, kept_sound);
  if (r != recmgr::Res::Ok) {
    platform::say(err, "logcopy: cannot check %s: %s\n", log.c_str(), qso::failure(r, why).describe().c_str());
    return kFailed;
  }
  if (found.fault_count == 0) {
    platform::say(out, "logcopy: %s is sound: %ld records, %d keys, every index entry in place\n",
                 log.c_str(), found.records, found.keys);
    return kCopied;
  }
  platform::say(out, "logcopy: %s is damaged: %ld fault%s found\n", log.c_str(), found.fault_count,
               found.fault_count == 1 ? "" : "s");
  for (const std::string& f : found.faults) platform::say(out, "  %s\n", f.c_str());
  if (found.fault_count > long(found.faults.size()))
    platform::say(out, "  ... and %ld more\n", found.fault_count - long(found.faults.size()));
  return kFailed;
}

}  // namespace logcopy
