// SPDX-License-Identifier: MIT
#include "programs/logadif/logadif.h"

int main(int argc, char** argv) { return logadif::run(argc, argv, stdin, stdout, stderr); }
