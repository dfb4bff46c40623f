// SPDX-License-Identifier: MIT
// What a scenario's screen shows, for assertions.
#pragma once
#include <string>

#include "tests/support/scenario.h"

namespace qlogtest {

// Text at a position of the full-screen window (rows and columns from 1).
inline std::string at(Scenario& sc, int row, int col, int len) {
  return sc.term.text(row - 1, col - 1, len);
}
// The message line.
inline std::string message(Scenario& sc) { return sc.term.text(23); }

}  // namespace qlogtest
