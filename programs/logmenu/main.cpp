// SPDX-License-Identifier: MIT
#include "framework/chain/startup.h"
#include "programs/logmenu/logmenu.h"

int main(int argc, char** argv) {
  return control::screen_main(argc, argv, logmenu::kProgram, logmenu::run);
}
