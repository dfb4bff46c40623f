// The logbook entry program: add, change, delete and browse contacts.
#pragma once

namespace logedit {

// The whole program: start-up, the mode menu, the modes; ends by chaining
// to logmenu.
void run();

}  // namespace logedit
