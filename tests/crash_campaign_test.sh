#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The crash campaign's short run: 50 kills for 1, 4 and 16 stations adding
# and changing contacts, then 50 for stations importing ADIF files, on the
# local log and, when QLOG_TEST_SERVER names one, on the test server.
# The full run is scripts/crash-campaign.sh.
set -euo pipefail
bin=${1:?bin dir}
campaign=$bin/../bench/crash_campaign
[ -x "$campaign" ] || exit 77   # a build without the benchmarks
"$campaign" --kills 50
"$campaign" --kills 50 --workload import
