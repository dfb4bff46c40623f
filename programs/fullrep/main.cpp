// SPDX-License-Identifier: MIT
#include "framework/chain/startup.h"
#include "programs/fullrep/fullrep.h"

int main(int argc, char** argv) {
  return control::screen_main(argc, argv, fullrep::kProgram, fullrep::run);
}
