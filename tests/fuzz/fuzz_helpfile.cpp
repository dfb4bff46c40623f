// SPDX-License-Identifier: MIT
// A help file and its index, both as the input gives them, through the help
// layer: open (with the index rebuild when it is missing), read, the help
// window with its scrolling and options, and an edit whose text comes back
// from the "editor" as the input gives it. With a fifth part the help file
// is first made to end near 2 GB (a sparse file, within 32 KB either side
// of 2^31), where places stop fitting the index's offsets.
// Input: help file, index, keys, edited text, growth, separated by kSeparator.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "framework/help/helpwin.h"
#include "framework/screen/window.h"
#include "tests/fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qlogfuzz::split(data, size, 5);
  qlogtest::Scenario sc;
  qlogfuzz::write_file("logedit.hlp", parts[0]);
  const std::string& grow = parts[4];
  if (grow.size() >= 2) {
    // A readable index, so that no rebuild reads the 2 GB.
    std::string& index = parts[1];
    index.resize(index.size() < 6 ? 6 : index.size() - index.size() % 6);
    long delta = static_cast<uint8_t>(grow[0]) | static_cast<uint8_t>(grow[1]) << 8;
    if (truncate("logedit.hlp", (off_t(1) << 31) - 32768 + delta) != 0) return 0;
  }
  if (!parts[1].empty()) qlogfuzz::write_file("logedit.ndx", parts[1]);
  const std::string edited = parts[3];
  sc.os.spawn_hook = [edited](const char*, const char* file) {
    qlogfuzz::write_file(file, edited);
    return 0;
  };
  qlogfuzz::add_keys(sc.term, parts[2]);
  int first = parts[2].empty() ? 1 : 1 + static_cast<uint8_t>(parts[2][0]) % 48;
  qlogfuzz::run(sc, [first] {
    help::set_help_file("logedit.hlp");
    help::set_editor_name("EDLIN");
    screen::open_window(1, 1, 24, 80);
    // Each display ends with Esc; the script running out ends the run.
    for (int n = first; n < first + 8; ++n) help::show_help(n);
  });
  return 0;
}
