// SPDX-License-Identifier: MIT
#include "programs/logcopy/logcopy.h"

int main(int argc, char** argv) { return logcopy::run(argc, argv, stdout, stderr); }
