// SPDX-License-Identifier: MIT
// The quick report program: one line per contact.
#pragma once

#include "framework/chain/startup.h"

namespace listrep {
extern const control::ScreenProgram kProgram;
void run();
}
