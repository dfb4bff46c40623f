// SPDX-License-Identifier: MIT
// Processes, the clock and the printer spooler: what the framework asks of
// the operating system besides files. Real and scripted implementations.
#pragma once
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Thrown by the scripted Os when the program would end or exec: the test
// harness catches it and reads how the run ended.
struct ProgramEnded {
  int status = 0;            // exit status (0 after an exec)
  bool exec = false;         // true when the program replaced itself
  std::string path;          // the exec path
  std::vector<std::string> argv;
};

class Os {
 public:
  virtual ~Os() = default;
  // Replaces the running program (execv with the design's search rules
  // already applied by the caller). Returns only on failure, errno set.
  virtual void exec(const char* path, char* const argv[]) = 0;
  // Starts prog (searched along PATH) with one argument and waits for it.
  // Returns its exit status, or -1 with errno set when it cannot start.
  virtual int spawn_wait(const char* prog, const char* arg) = 0;
  [[noreturn]] virtual void exit(int status) = 0;
  // Local time now.
  virtual void local_time(struct tm* out) = 0;
  // UTC now.
  virtual void utc_time(struct tm* out) = 0;
  // One print job through the spooler command; null when it cannot start.
  // The spooler's own output is kept off the screen.
  virtual FILE* open_printer() = 0;
  // Ends the job; 0 when the spooler took it, else its failing status.
  virtual int close_printer(FILE* f) = 0;
  virtual bool printer_ready() = 0;
  // The spooler command a print job goes to, as configured.
  virtual std::string print_command() = 0;
  // The absolute folder of the running program's executable; empty when
  // it cannot be told.
  virtual std::string program_folder() = 0;
};

Os& os();
void install_os(Os* o);

// The real implementation: execv, fork/execvp/waitpid, exit, localtime_r, gmtime_r,
// popen of $QLOG_PRINTER (default "lp").
Os& real_os();

// For tests: exec and exit throw ProgramEnded; spawn_wait runs the real
// program unless a hook is set; the clock can be fixed; the printer command
// can be pointed anywhere.
class ScriptedOs : public Os {
 public:
  void exec(const char* path, char* const argv[]) override;
  int spawn_wait(const char* prog, const char* arg) override;
  [[noreturn]] void exit(int status) override;
  void local_time(struct tm* out) override;
  void utc_time(struct tm* out) override;
  FILE* open_printer() override;
  int close_printer(FILE* f) override;
  bool printer_ready() override;
  std::string print_command() override { return printer_command; }
  std::string program_folder() override;

  bool exec_fails = false;                 // make exec fail with ENOENT
  bool fixed_clock = false;
  struct tm clock {};                      // local time, used when fixed_clock
  long utc_offset = 0;                     // seconds the fixed local clock is ahead of UTC
  std::string printer_command = "cat >/dev/null";
  bool printer_ok = true;
  std::function<int(const char*, const char*)> spawn_hook;  // replaces spawn_wait
  std::string own_folder = "/opt/qlog/self";  // what program_folder() says
};

}  // namespace platform
