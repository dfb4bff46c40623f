// SPDX-License-Identifier: MIT
#include "framework/chain/startup.h"
#include "programs/listrep/listrep.h"

int main(int argc, char** argv) {
  return control::screen_main(argc, argv, listrep::kProgram, listrep::run);
}
