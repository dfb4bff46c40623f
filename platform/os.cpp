// SPDX-License-Identifier: MIT
#include "platform/os.h"
#include "platform/settings.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace platform {

namespace {

// The folders PATH names, less its empty entries and ".": either is the
// current folder, the log folder, where anyone who may write a file there
// would choose what runs as the editor or the spooler.
std::vector<std::string> search_folders() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::vector<std::string> out;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir != ".") out.push_back(std::move(dir));
    start = end + 1;
  }
  return out;
}

// The program a command word names: as it stands with a slash, else the
// first executable file of that name along the search folders; empty when
// there is none.
std::string find_program(const std::string& word) {
  if (word.empty()) return {};
  if (word.find('/') != std::string::npos) return access(word.c_str(), X_OK) == 0 ? word : std::string();
  for (const std::string& dir : search_folders()) {
    std::string path = dir + '/' + word;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// A shell command that searches the same folders: PATH set to them first,
// quoted so that no folder name is read as shell text.
std::string with_search_path(const std::string& command) {
  std::string quoted = "'";
  bool first = true;
  for (const std::string& dir : search_folders()) {
    if (!first) quoted += ':';
    first = false;
    for (char c : dir) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  quoted += "'";
  return "PATH=" + quoted + "; export PATH; " + command;
}

// What a spooler prints ("request id is ...") would land on the curses
// screen; its exit status tells whether it took the job.
FILE* open_spooler(const std::string& cmd) {
  std::string wrapped = with_search_path("{ " + cmd + "\n} >/dev/null 2>&1");
  return popen(wrapped.c_str(), "w");
}

int close_spooler(FILE* f) {
  int status = pclose(f);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RealOs : public Os {
 public:
  void exec(const char* path, char* const argv[]) override { execv(path, argv); }

  int spawn_wait(const char* prog, const char* arg) override {
    // Found before the fork, never in the current folder.
    const bool shell = std::strpbrk(prog, " \t") != nullptr;
    const std::string script = shell ? with_search_path(std::string(prog) + " \"$1\"") : std::string();
    const std::string program = shell ? std::string() : find_program(prog);
    if (!shell && program.empty()) {
      errno = ENOENT;
      return -1;
    }
    // A pipe tells the parent whether the exec worked: it is closed on exec.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      close(fds[0]);
      close(fds[1]);
      errno = e;
      return -1;
    }
    if (pid == 0) {
      close(fds[0]);
      if (shell) {
        // An editor setting with options ("code --wait"): the shell splits
        // the setting, the file name goes in as $1 and is never parsed.
        execl("/bin/sh", "sh", "-c", script.c_str(), "sh", arg, static_cast<char*>(nullptr));
      } else {
        char* const argv[] = {const_cast<char*>(prog), const_cast<char*>(arg), nullptr};
        execv(program.c_str(), argv);
      }
      int e = errno;
      ssize_t n = write(fds[1], &e, sizeof e);
      (void)n;
      _exit(127);
    }
    close(fds[1]);
    int child_errno = 0;
    ssize_t got;
    do {
      got = read(fds[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
      errno = child_errno;
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void exit(int status) override { std::exit(status); }

  void local_time(struct tm* out) override {
    time_t now = time(nullptr);
    localtime_r(&now, out);
  }

  void utc_time(struct tm* out) override {
    time_t now = time(nullptr);
    gmtime_r(&now, out);
  }

  FILE* open_printer() override { return open_spooler(printer_command()); }
  int close_printer(FILE* f) override { return close_spooler(f); }

  bool printer_ready() override {
    // Ready when the spooler command can be started: its first word must be
    // an executable file, found along PATH when it has no slash.
    std::string cmd = printer_command();
    return !find_program(cmd.substr(0, cmd.find_first_of(" \t"))).empty();
  }

  std::string print_command() override { return printer_command(); }

  std::string program_folder() override {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf) - 1) return {};
    buf[n] = '\0';
    char* slash = std::strrchr(buf, '/');
    if (slash == nullptr || buf[0] != '/') return {};
    return std::string(buf, slash == buf ? 1 : static_cast<size_t>(slash - buf));
  }

 private:
  static const char* printer_command() {
    const char* cmd = platform::setting("QLOG_PRINTER");
    return (cmd && *cmd) ? cmd : "lp";
  }
};

Os* g_os = nullptr;



}  // namespace

Os& real_os() {
  static RealOs os;
  return os;
}

Os& os() { return g_os ? *g_os : real_os(); }
void install_os(Os* o) { g_os = o; }

void ScriptedOs::exec(const char* path, char* const argv[]) {
  if (exec_fails) {
    errno = ENOENT;
    return;
  }
  ProgramEnded end;
  end.exec = true;
  end.path = path;
  for (int i = 0; argv && argv[i]; ++i) end.argv.emplace_back(argv[i]);
  throw end;
}

int ScriptedOs::spawn_wait(const char* prog, const char* arg) {
  if (spawn_hook) return spawn_hook(prog, arg);
  return real_os().spawn_wait(prog, arg);
}

void ScriptedOs::exit(int status) {
  ProgramEnded end;
  end.status = status;
  throw end;
}

void ScriptedOs::local_time(struct tm* out) {
  if (fixed_clock) {
    *out = clock;
    return;
  }
  real_os().local_time(out);
}

void ScriptedOs::utc_time(struct tm* out) {
  if (fixed_clock) {
    struct tm local = clock;
    time_t t = timegm(&local) - utc_offset;
    gmtime_r(&t, out);
    return;
  }
  real_os().utc_time(out);
}

FILE* ScriptedOs::open_printer() {
  if (!printer_ok) return nullptr;
  return open_spooler(printer_command);
}

int ScriptedOs::close_printer(FILE* f) { return close_spooler(f); }

bool ScriptedOs::printer_ready() { return printer_ok; }

std::string ScriptedOs::program_folder() { return own_folder; }

}  // namespace platform
