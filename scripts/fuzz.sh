#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzing with libFuzzer (clang, address and undefined-behaviour sanitizers).
#
#   scripts/fuzz.sh TARGET SECONDS   builds build-fuzz and runs one target
#                                    (tests/fuzz/TARGET.cpp) for SECONDS
#   scripts/fuzz.sh --build          configures and builds build-fuzz only
#   scripts/fuzz.sh --list           the targets
#   scripts/fuzz.sh --runs N TARGET SECONDS [BUILD_DIR]
#                                    at most N runs: how the test command
#                                    runs each target (already built)
#
# A target's own libFuzzer options (the longest input, say) are the words of
# tests/fuzz/TARGET.options, when there is one.
#
# Each run starts from the seed corpus tests/fuzz/corpus/TARGET, which it
# never writes: new inputs go to BUILD_DIR/fuzz-work/TARGET (fuzz-runs/ for
# the bounded runs, emptied first), and a crash to
# BUILD_DIR/fuzz-crashes/TARGET-crash-*. A crash that is fixed goes into the
# seed corpus as a regression case.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz

fuzz_build() {
  # Configured every time (it is quick), so that the options always hold.
  # Warnings are the other clang build's business: none are errors here.
  local out
  if ! out=$(CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLOG_SANITIZE=ON -DQLOG_BUILD_TESTS=ON \
      -DQLOG_BUILD_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  cmake --build "$build" --target fuzz_targets
}

targets() {
  for f in "$top"/tests/fuzz/fuzz_*.cpp; do basename "$f" .cpp; done
}

runs=-1
seed=()
case "${1:-}" in
  --build) fuzz_build; exit 0 ;;
  --list) targets; exit 0 ;;
  --runs) runs=$2; seed=(-seed=1); shift 2 ;;   # the same runs every time
  ""|-h|--help) sed -n '2,/^set /p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
target=$1
seconds=${2:?seconds}
if [ $# -ge 3 ]; then build=$(cd "$3" && pwd); else fuzz_build; fi

bin=$build/fuzz/$target
[ -x "$bin" ] || { echo "no fuzz target $target in $build/fuzz" >&2; exit 2; }
work=$build/fuzz-work/$target
if [ "$runs" != -1 ]; then
  # The bounded runs start from the seed corpus alone, the same every time.
  work=$build/fuzz-runs/$target
  rm -rf "$work"
fi
crashes=$build/fuzz-crashes
seeds=$top/tests/fuzz/corpus/$target
mkdir -p "$work" "$crashes" "$seeds"
options=()
if [ -f "$top/tests/fuzz/$target.options" ]; then read -r -a options <"$top/tests/fuzz/$target.options"; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The run's folder: targets that make files do so in folders of their own.
cd "$build"
exec "$bin" "${seed[@]}" -runs="$runs" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$crashes/$target-" "${options[@]}" "$work" "$seeds"
