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
#include "programs/logbook/backup.h"
#include "programs/logbook/contact.h"
#include "programs/logedit/logedit.h"

namespace logedit {

void backup_on_exit() {
  const char* dir = platform::setting("QLOG_BACKUP_DIR");
  if (!dir || !*dir) return;
  // A shared log is the server's to back up (pg_dump).
  const char* server = platform::setting("QLOG_SERVER");
  if (server && *server) return;

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    data::show_message("Backup Not Written - No Folder %s", dir);
    return;
  }
  struct tm now = {};
  platform::os().local_time(&now);
  char log[32];
  std::snprintf(log, sizeof log, "%s.DAT", logbook::kLogName);
  std::string why, written;
  if (logbook::write_timed_backup(log, dir, now, nullptr, written, why) != 0) {
    data::show_message("Backup Not Written - %s", why.c_str());
    return;
  }
  logbook::prune_backups(dir, logbook::backup_keep());
}

}  // namespace logedit
