// SPDX-License-Identifier: MIT
// The logbook entry program: add, change, delete and browse contacts.
#pragma once

#include "framework/chain/startup.h"
#include "recmgr/place.h"

namespace logedit {

extern const control::ScreenProgram kProgram;

// The whole program: start-up, the mode menu, the modes; ends by chaining
// to logmenu.
void run();

// With QLOG_BACKUP_DIR set: a backup of the local log into that folder and
// only the newest QLOG_BACKUP_KEEP kept. A failure is said on the message
// line; the program leaves all the same.
void backup_on_exit(const recmgr::Place& log);

}  // namespace logedit
