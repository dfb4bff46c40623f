// SPDX-License-Identifier: MIT
#include "qso/backup.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/settings.h"
#include "recmgr/sqlite_maintenance.h"
#include "recmgr/recmgr.h"

namespace qso {

namespace {

// Makes timed backups of a local log and thins out the old ones, with the file name as the one
// record of a backup's age. backup_name and is_backup_name must agree on the layout, because
// pruning deletes what the second accepts. The fields run from year to second with fixed widths,
// so comparing names as text compares their times to the second. A caller writes a backup first
// and then prunes with the name just written.
constexpr char kPrefix[] = "QLOG-";
constexpr char kSuffix[] = ".DAT";
constexpr size_t kNameLength = 24;  // QLOG-YYYYMMDD-HHMMSS.DAT

}  // namespace

std::string backup_name(const struct tm& when, int n) {
  char name[64], nth[16] = "";
  // The remainder keeps the number to three digits, so a name has at most 24 + 4 characters, the
  // limit is_backup_name allows.
  if (n > 1) std::snprintf(nth, sizeof nth, "-%d", n % 1000);
  std::snprintf(name, sizeof name, "%s%04d%02d%02d-%02d%02d%02d%s%s", kPrefix, when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, nth, kSuffix);
  return name;
}

bool is_backup_name(const std::string& name) {
  size_t n = name.size();
  if (n < kNameLength || n > kNameLength + 4 || name.compare(0, 5, kPrefix) != 0 ||
      name.compare(n - 4, 4, kSuffix) != 0 || name[13] != '-')
    return false;
  // The date starts at 5, the dash stands at 13 and the time ends at 19; the suffix or a "-N"
  // follows from 20.
  for (size_t i = 5; i < kNameLength - 4; i++)
    if (i != 13 && (name[i] < '0' || name[i] > '9')) return false;
  if (n == kNameLength) return true;
  // The n-th of one second: "-N" with N from 2 to 999.
  if (name[kNameLength - 4] != '-' || name[kNameLength - 3] < '1' || name[kNameLength - 3] > '9') return false;
  for (size_t i = kNameLength - 3; i < n - 4; i++)
    if (name[i] < '0' || name[i] > '9') return false;
  // A length of 26 means a one-digit number, and "-1" is refused because backup_name leaves the
  // first of a second unnumbered.
  return n > kNameLength + 1 && !(n == kNameLength + 2 && name[kNameLength - 3] == '1');
}

recmgr::Status write_backup(const recmgr::Place& log, const std::string& target, long* records) {
  if (log.shared())
    return recmgr::Status(recmgr::S_BAD_OPERATION, "a shared log is backed up on its server");
  std::string detail;
  recmgr::Res r = recmgr::backup_sqlite_log(log.path, target, records, &detail);
  // The words change but the code stays Exists, which write_timed_backup looks for.
  if (r == recmgr::Res::Exists) return recmgr::Status::of(r, "the backup file exists already");
  return failure(r, detail);
}

recmgr::Status write_timed_backup(const recmgr::Place& log, const std::string& dir, const struct tm& when,
                                  long* records, std::string& written) {
  const int exists = recmgr::status_of(recmgr::Res::Exists);
  recmgr::Status st;
  for (int n = 1; n < 1000; ++n) {
    // An empty dir must not get the slash, or the backup would go to the root folder. The path
    // stays in written even when the attempt fails.
    written = (dir.empty() ? "" : dir + "/") + backup_name(when, n);
    st = write_backup(log, written, records);
    // Success and any failure but a taken name end the search; after 999 taken names the last
    // Exists is returned.
    if (!st.is(exists)) return st;
  }
  return st;
}

recmgr::Status failure(recmgr::Res r, const std::string& detail) {
  std::string words;
  switch (r) {
    case recmgr::Res::Ok: return recmgr::Status();
    case recmgr::Res::NoSuchFile: words = "no such log"; break;
    case recmgr::Res::NotLog: words = "not a log file"; break;
    case recmgr::Res::Exists: words = "the file exists already"; break;
    case recmgr::Res::Busy: words = "the log is busy"; break;
    case recmgr::Res::NetworkFs: words = "the log is on a network file system"; break;
    case recmgr::Res::Denied: words = recmgr::status_text(recmgr::S_DENIED); break;
    case recmgr::Res::ForeignSchema: words = std::string("the log ") + recmgr::status_text(recmgr::S_FOREIGN_SCHEMA); break;
    // The storage's own detail is used for codes not named above; the others keep their fixed
    // words.
    default: words = detail.empty() ? "read or write error" : detail;
  }
  return recmgr::Status::of(r, words);
}

int backup_keep() {
  const char* v = platform::setting("QLOG_BACKUP_KEEP");
  if (!v || !*v) return kDefaultBackupKeep;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  // Trailing text or a number out of range gives the default, not the nearest limit: "5x" and
  // "200000" both mean 10.
  if (*end || n < 1 || n > 100000) return kDefaultBackupKeep;
  return int(n);
}

// The name in written must come without its folder, since it is compared with bare directory
// entries. With 12 older backups and keep 10, the three oldest go and nine stay beside the new
// one.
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
  // Below 1, keep - 1 would be negative and turn into a huge size_t in the loop's test.
  if (keep < 1) keep = 1;
  int deleted = 0;
  // The one just written counts as the newest kept.
  for (size_t i = 0; i + size_t(keep - 1) < ours.size(); i++) {
    std::string path = dir + "/" + ours[i];
    // A backup that cannot be deleted keeps its side files and is not counted.
    if (unlink(path.c_str()) != 0) continue;
    // What SQLite or the record manager may have left beside it.
    for (const char* ext : {"-wal", "-shm", "-journal", ".lck"}) unlink((path + ext).c_str());
    deleted++;
  }
  return deleted;
}

}  // namespace qso
