// SPDX-License-Identifier: MIT
// The whole screen programs on the scripted terminal, fed with a random key
// stream, on a copy of a small log and the shipped help files; after each
// run the log must pass the integrity check and the record manager's own.
// Input: one byte that picks the program, then the keys.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "programs/fullrep/fullrep.h"
#include "programs/listrep/listrep.h"
#include "programs/logedit/logedit.h"
#include "programs/logmenu/logmenu.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QLOG_LOCK_WAIT", "0", 1);
  unsetenv("QLOG_SERVER");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string keys(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Typed names stay inside the run's folder: a report file or an editor
  // named by the stream must not reach elsewhere.
  for (char& c : keys)
    if (c == '/') c = '-';
  qlogtest::Scenario sc;
  sc.os.fixed_clock = true;
  sc.os.clock.tm_year = 126;
  sc.os.clock.tm_mon = 11;
  sc.os.clock.tm_mday = 20;
  sc.os.spawn_hook = [](const char*, const char*) { return 0; };  // editor, sysmenu
  sc.os.printer_command = "cat >/dev/null";
  qlogfuzz::copy_seed("QLOG.DAT", "QLOG.DAT");
  for (const char* help : {"logedit.hlp", "listrep.hlp", "fullrep.hlp", "logmenu.hlp"})
    qlogfuzz::copy_seed(help, help);
  qlogfuzz::add_keys(sc.term, keys);
  static void (*const kPrograms[])() = {logedit::run, listrep::run, fullrep::run, logmenu::run};
  qlogfuzz::run(sc, kPrograms[data[0] % 4]);
  qlogfuzz::require_sound_log();
  return 0;
}
