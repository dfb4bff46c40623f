// SPDX-License-Identifier: MIT
// Backups of the local log: their names, writing one, and keeping only the
// newest few of them in a folder.
#pragma once
#include <ctime>
#include <string>

#include "recmgr/place.h"
#include "recmgr/status.h"
#include "recmgr/storage.h"

namespace qso {

constexpr int kDefaultBackupKeep = 10;

// "QLOG-YYYYMMDD-HHMMSS.DAT" for the time given; the n-th of that second
// (n from 2) "QLOG-YYYYMMDD-HHMMSS-N.DAT".
std::string backup_name(const struct tm& when, int n = 1);
// True for a name backup_name makes (and for no other).
bool is_backup_name(const std::string& name);

// Writes a backup of the local log into target, a new file. A shared log
// is its server's to back up, and refused.
recmgr::Status write_backup(const recmgr::Place& log, const std::string& target, long* records);
// Writes a backup into the folder dir ("" the current one) under the name of
// the time given, or the next free name of that second (two stations ending
// at once both keep theirs); its path in written.
recmgr::Status write_timed_backup(const recmgr::Place& log, const std::string& dir, const struct tm& when,
                                  long* records, std::string& written);

// A backup's or a check's failure, in words (detail: the storage's own, if any).
recmgr::Status failure(recmgr::Res r, const std::string& detail);

// QLOG_BACKUP_KEEP: how many backups to keep (at least 1; default 10).
int backup_keep();
// After the backup named written (a backup_name of now) was made in dir:
// deletes the oldest backups there (by their names) beyond the newest keep,
// written counted among them and never deleted. Names dated after written
// are left alone and not counted; no other file is touched. Returns how
// many it deleted.
int prune_backups(const std::string& dir, int keep, const std::string& written);

}  // namespace qso
