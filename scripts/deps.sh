#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the logbook needs to build, and with --tests
# what the tests need too (GoogleTest, tmux, PostgreSQL, clang and its fuzzer,
# hamlib's rigctld, lintian, Chromium and ImageMagick for the logstat page).
# As root it runs apt-get itself; otherwise it prints the command to run.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libncurses-dev libsqlite3-dev libpq-dev libexpat1-dev)
# libclang-rt-dev: clang's sanitizer and libFuzzer runtimes, for the fuzz targets.
[ "${1:-}" = "--tests" ] && pkgs+=(libgtest-dev tmux postgresql clang libclang-rt-dev libhamlib-utils lintian chromium imagemagick)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
