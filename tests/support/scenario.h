// SPDX-License-Identifier: MIT
// Runs whole programs (or pieces of the framework) on the scripted terminal
// and the scripted Os, in a fresh temporary folder, with every layer back at
// its start state.
#pragma once
#include <functional>
#include <string>

#include "platform/os.h"
#include "platform/scripted_terminal.h"

namespace qlogtest {

// Every layer used so far back to the state a program starts with.
void reset_all_layers();

class Scenario {
 public:
  explicit Scenario(int video_mode = 3);
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // Runs fn until the program ends (exec, exit) or returns; returns how.
  platform::ProgramEnded run(const std::function<void()>& fn);

  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string read_file(const std::string& name) const;
  bool exists(const std::string& name) const;

  platform::ScriptedTerminal term;
  platform::ScriptedOs os;
  std::string dir;

 private:
  std::string old_cwd_;
};

}  // namespace qlogtest
