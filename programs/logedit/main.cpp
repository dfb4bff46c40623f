// SPDX-License-Identifier: MIT
#include "framework/chain/startup.h"
#include "programs/logedit/logedit.h"

int main(int argc, char** argv) {
  return control::screen_main(argc, argv, logedit::kProgram, logedit::run);
}
