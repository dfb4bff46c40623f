// SPDX-License-Identifier: MIT
#include "programs/logstat/logstat.h"

int main(int argc, char** argv) { return logstat::run(argc, argv, stdout, stderr); }
