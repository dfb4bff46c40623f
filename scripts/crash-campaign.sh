#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# crash-campaign.sh [crash_campaign options...]: the full crash campaign
# (1,000 kills for 1, 4 and 16 stations, on the local log and on a private
# PostgreSQL test server) with the normal build; --workload import for
# stations running logadif import.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh --tests
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLOG_BUILD_TESTS=ON -DQLOG_BUILD_BENCH=ON >/dev/null
source scripts/pgtest.sh
pgtest_start
trap pgtest_stop EXIT
build/bench/crash_campaign "$@"
