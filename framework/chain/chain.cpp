// SPDX-License-Identifier: MIT
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/chain/chain.h"
#include "framework/control/control.h"
#include "framework/data/datafile.h"
#include "framework/help/recfile.h"
#include "framework/screen/video.h"
#include "platform/os.h"
#include "platform/terminal.h"
#include "platform/state_reset.h"

namespace control {

namespace {

// The path block of the last chain: the program is replaced or ends, so it
// is never freed in use; kept here so a test run of several chains does
// not lose track of it.
struct ChainState {
  char* path = nullptr;
};
ChainState& chain_state() {
  static ChainState s = (platform::hook_reset([] {
                           std::free(chain_state().path);
                           chain_state() = ChainState{};
                         }),
                         ChainState{});
  return s;
}

const char* absolute_env(const std::string& name) {
  const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
  return v != nullptr && v[0] == '/' ? v : nullptr;
}

// The folder the system's programs are started from: the directory
// variable's, else LOGDIR's, else the running program's own. Only absolute
// folders count: the current folder is the log folder, which others may
// write to, so nothing is looked up there or along PATH.
std::string programs_folder(const char* dir_var) {
  std::string name = dir_var != nullptr ? dir_var : "";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* v = absolute_env(name)) return v;
  if (const char* v = absolute_env("LOGDIR")) return v;
  return platform::os().program_folder();
}

}  // namespace

void chain_program(const char* dir_var, const char* prog) {
  help::rf_close_all();
  if (prog != nullptr && *prog != '\0') {
    std::string dir = prog[0] == '/' ? std::string() : programs_folder(dir_var);
    char* path;
    if (dir.empty()) {
      size_t size = std::strlen(prog) + 1;
      path = static_cast<char*>(alloc_zeroed(size));
      std::memcpy(path, prog, size);
    } else {
      // The value is used exactly as the environment holds it: a trailing
      // separator gets a second one.
      size_t size = dir.size() + std::strlen(prog) + 2;
      path = static_cast<char*>(alloc_zeroed(size));
      std::snprintf(path, size, "%s/%s", dir.c_str(), prog);
    }
    std::free(chain_state().path);
    chain_state().path = path;
    screen::set_cursor_mode(-1);
    // The next program starts on a sane terminal that still shows our screen.
    platform::terminal().suspend(false);
    char* argv[] = {path, nullptr};
    // A name left relative (no folder could be told) is never started.
    errno = ENOENT;
    if (path[0] == '/') platform::os().exec(path, argv);
    platform::terminal().resume();
    data::show_message("Can't execute %s", path);
  }
  screen::restore_screen();
  platform::os().exit(0);
  std::abort();  // not reached: exit never returns
}

}  // namespace control
