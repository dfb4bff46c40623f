// SPDX-License-Identifier: MIT
// Tests run many programs in one process: each layer hooks the reset of its
// state beside that state, the first time the state is used, and tests put
// every state used so far back to its start with reset_all_states().
#pragma once
#include <cstddef>
#include <mutex>
#include <vector>

namespace platform {

using StateReset = void (*)();

struct StateResets {
  std::mutex lock;  // the record manager's states may first be used on threads
  std::vector<StateReset> hooks;
};

inline StateResets& state_resets() {
  static StateResets r;
  return r;
}

// Returns true, so that a state accessor can hook its reset once:
//   static const bool hooked = platform::hook_reset(reset_windows);
inline bool hook_reset(StateReset reset) {
  StateResets& r = state_resets();
  std::lock_guard<std::mutex> g(r.lock);
  r.hooks.push_back(reset);
  return true;
}

// Tests only. A reset that uses a state for the first time hooks it on the way.
inline void reset_all_states() {
  StateResets& r = state_resets();
  for (size_t i = 0;; ++i) {
    StateReset reset;
    {
      std::lock_guard<std::mutex> g(r.lock);
      if (i >= r.hooks.size()) return;
      reset = r.hooks[i];
    }
    reset();
  }
}

}  // namespace platform
