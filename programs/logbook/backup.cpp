#include "programs/logbook/backup.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/settings.h"
#include "recmgr/maintenance.h"
#include "recmgr/recmgr.h"

namespace logbook {

namespace {

constexpr char kPrefix[] = "QLOG-";
constexpr char kSuffix[] = ".DAT";
constexpr size_t kNameLength = 24;  // QLOG-YYYYMMDD-HHMMSS.DAT

}  // namespace

std::string backup_name(const struct tm& when) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%04d%02d%02d-%02d%02d%02d%s", kPrefix, when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, kSuffix);
  return name;
}

bool is_backup_name(const std::string& name) {
  if (name.size() != kNameLength || name.compare(0, 5, kPrefix) != 0 ||
      name.compare(kNameLength - 4, 4, kSuffix) != 0 || name[13] != '-')
    return false;
  for (size_t i = 5; i < kNameLength - 4; i++)
    if (i != 13 && (name[i] < '0' || name[i] > '9')) return false;
  return true;
}

int write_backup(const std::string& log, const std::string& target, long* records, std::string& why) {
  std::string detail;
  recmgr::Res r = recmgr::backup_sqlite_log(log, target, records, &detail);
  if (r == recmgr::Res::Ok) return 0;
  why = r == recmgr::Res::Exists ? "the backup file exists already" : failure_text(r, detail);
  return 1;
}

std::string failure_text(recmgr::Res r, const std::string& detail) {
  switch (r) {
    case recmgr::Res::NoSuchFile: return "no such log";
    case recmgr::Res::NotLog: return "not a log file";
    case recmgr::Res::Exists: return "the file exists already";
    case recmgr::Res::Busy: return "the log is busy";
    case recmgr::Res::NetworkFs: return "the log is on a network file system";
    case recmgr::Res::Denied: return recmgr::status_text(recmgr::S_DENIED);
    case recmgr::Res::ForeignSchema: return std::string("the log ") + recmgr::status_text(recmgr::S_FOREIGN_SCHEMA);
    default: return detail.empty() ? "read or write error" : detail;
  }
}

int backup_keep() {
  const char* v = platform::setting("QLOG_BACKUP_KEEP");
  if (!v || !*v) return kDefaultBackupKeep;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end || n < 1 || n > 100000) return kDefaultBackupKeep;
  return int(n);
}

int prune_backups(const std::string& dir, int keep, const std::string& written) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> ours;
  // A name dated after the one just written (planted, or from a clock that
  // once ran ahead) is neither counted nor deleted: it would push out the
  // backups of today, the one just written first.
  while (dirent* e = readdir(d))
    if (is_backup_name(e->d_name) && e->d_name < written) ours.emplace_back(e->d_name);
  closedir(d);
  std::sort(ours.begin(), ours.end());  // the names sort by their time
  if (keep < 1) keep = 1;
  int deleted = 0;
  // The one just written counts as the newest kept.
  for (size_t i = 0; i + size_t(keep - 1) < ours.size(); i++) {
    std::string path = dir + "/" + ours[i];
    if (unlink(path.c_str()) != 0) continue;
    // What SQLite or the record manager may have left beside it.
    for (const char* ext : {"-wal", "-shm", "-journal", ".lck"}) unlink((path + ext).c_str());
    deleted++;
  }
  return deleted;
}

}  // namespace logbook
