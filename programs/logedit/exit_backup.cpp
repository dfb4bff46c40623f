// SPDX-License-Identifier: MIT
// The backup logedit leaves behind after a session that changed the log.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "framework/data/datafile.h"
#include "platform/os.h"
#include "platform/settings.h"
#include "qso/backup.h"
#include "qso/contact.h"
#include "programs/logedit/logedit.h"

namespace logedit {

void backup_on_exit(const recmgr::Place& log) {
  const char* dir = platform::setting("QLOG_BACKUP_DIR");
  if (!dir || !*dir) return;
  // A shared log is the server's to back up (pg_dump).
  if (log.shared()) return;

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    data::show_message("Backup Not Written - No Folder %s", dir);
    return;
  }
  struct tm now = {};
  platform::os().local_time(&now);
  std::string written;
  recmgr::Status st = qso::write_timed_backup(log, dir, now, nullptr, written);
  if (!st.ok()) {
    data::show_message("Backup Not Written - %s", st.describe().c_str());
    return;
  }
  qso::prune_backups(dir, qso::backup_keep(), written.substr(written.rfind('/') + 1));
}

}  // namespace logedit
