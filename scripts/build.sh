#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# build.sh DIR [cmake options...]: configures and builds one configuration.
# It configures again when an option given differs from the cached one
# (options not given keep their cached values).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift

# The value of -DNAME[:TYPE]=VALUE as the cache holds it, or nothing.
cached() {
  local name=$1
  sed -n "s/^$name:[A-Z]*=//p" "$dir/CMakeCache.txt" 2>/dev/null | head -n 1
}

configure=0
[ -f "$dir/build.ninja" ] || configure=1
if [ $configure = 0 ]; then
  for opt in "$@"; do
    [[ $opt =~ ^-D([A-Za-z0-9_]+)(:[A-Z]+)?=(.*)$ ]] || { configure=1; break; }
    if [ "$(cached "${BASH_REMATCH[1]}")" != "${BASH_REMATCH[3]}" ]; then
      configure=1
      break
    fi
  done
fi
if [ $configure = 1 ]; then
  if ! out=$(cmake -S "$top" -B "$dir" -G Ninja "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
fi
cmake --build "$dir" -- -k 0
