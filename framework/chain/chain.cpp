#include <sys/stat.h>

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

bool is_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A name with a directory part is tried only where it points; a bare name
// in the current directory first, then along PATH. Candidates that are not
// there are skipped, but the first is always tried so that a failure comes
// from exec itself. Returns only when nothing could be started.
void exec_searching(const char* path, char* const argv[]) {
  std::string first = path;
  bool tried = false;
  int err = ENOENT;
  auto attempt = [&](const std::string& p) {
    tried = true;
    platform::os().exec(p.c_str(), argv);
    if (errno != ENOENT || err == ENOENT) err = errno;
  };
  if (std::strchr(path, '/') != nullptr) {
    attempt(first);
    errno = err;
    return;
  }
  if (is_file(first)) attempt(first);
  if (const char* dirs = std::getenv("PATH")) {
    const char* p = dirs;
    while (true) {
      const char* colon = std::strchr(p, ':');
      size_t len = colon ? static_cast<size_t>(colon - p) : std::strlen(p);
      // An empty entry is the current directory, already tried.
      if (len > 0) {
        std::string candidate(p, len);
        candidate += '/';
        candidate += path;
        if (is_file(candidate)) attempt(candidate);
      }
      if (!colon) break;
      p = colon + 1;
    }
  }
  if (!tried) attempt(first);
  errno = err;
}

}  // namespace

void chain_program(const char* dir_var, const char* prog) {
  const char* dir = nullptr;
  if (dir_var != nullptr && *dir_var != '\0') {
    std::string name = dir_var;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dir = std::getenv(name.c_str());
  }
  help::rf_close_all();
  if (prog != nullptr && *prog != '\0') {
    char* path;
    if (dir == nullptr || prog[0] == '/') {
      size_t size = std::strlen(prog) + 1;
      path = static_cast<char*>(alloc_zeroed(size));
      std::memcpy(path, prog, size);
    } else {
      // The value is used exactly as the environment holds it: a trailing
      // separator gets a second one.
      size_t size = std::strlen(dir) + std::strlen(prog) + 2;
      path = static_cast<char*>(alloc_zeroed(size));
      std::snprintf(path, size, "%s/%s", dir, prog);
    }
    std::free(chain_state().path);
    chain_state().path = path;
    screen::set_cursor_mode(-1);
    // The next program starts on a sane terminal that still shows our screen.
    platform::terminal().suspend(false);
    char* argv[] = {path, nullptr};
    exec_searching(path, argv);
    platform::terminal().resume();
    data::show_message("Can't execute %s", path);
  }
  screen::restore_screen();
  platform::os().exit(0);
  std::abort();  // not reached: exit never returns
}

}  // namespace control
