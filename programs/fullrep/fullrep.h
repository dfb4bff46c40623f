// SPDX-License-Identifier: MIT
// The full report program: every field of every contact, eight to a page.
#pragma once

#include "framework/chain/startup.h"

namespace fullrep {
extern const control::ScreenProgram kProgram;
void run();
}
