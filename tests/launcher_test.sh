#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The launcher (logbook) from a copy with stand-ins for logmenu and the help
# installer: CDPATH never sends it to another folder of the same name, a
# symlinked log folder is used by its real path, and a folder name with a
# line break is refused before anything is made.
set -euo pipefail
launcher=$(cd -P -- "$1/.." && pwd -P)/logbook
[ -f "$launcher" ] || { echo "missing $launcher"; exit 1; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
# The screen programs' folder, as the build filled it in (bin/../lib/qsolog).
rel=$(sed -n 's|^programs=\$bin/||p' "$launcher")
[ -n "$rel" ] || { echo "no programs= line in $launcher"; exit 1; }
mkdir -p "$t/prefix/bin/$rel" "$t/here"
programs=$(cd -P "$t/prefix/bin/$rel" && pwd -P)
cp "$launcher" "$t/prefix/bin/logbook"
cat >"$programs/logmenu" <<SH
#!/bin/sh
pwd -P > "$t/ran.pwd"
echo "\$LOGDIR" > "$t/ran.logdir"
SH
echo 'true' >"$programs/install-help.sh"
chmod +x "$t/prefix/bin/logbook" "$programs/logmenu"
# Folders of the same names for CDPATH to find.
mkdir -p "$t/decoy/log" "$t/decoy/prefix/bin"

passed=0 failed=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
ran_in() { [ "$(cat "$t/ran.pwd" 2>/dev/null)" = "$1" ]; }
status=0
run() {  # run CWD ARGS...: the launcher from CWD by a relative name, CDPATH set
  local cwd=$1
  shift
  rm -f "$t/ran.pwd" "$t/ran.logdir"
  status=0
  (cd "$cwd" && CDPATH="$t/decoy" ../prefix/bin/logbook "$@") >"$t/out" 2>"$t/err" || status=$?
}

run "$t/here" log
check "CDPATH: the log folder named is made and used" ran_in "$t/here/log"
check "CDPATH: the programs' folder is the launcher's" \
  test "$(cd -P "$(cat "$t/ran.logdir" 2>/dev/null)" && pwd -P)" = "$programs"
check "CDPATH: nothing but the made folder is said" \
  test "$(cat "$t/out")" = "logbook: made the log folder log"

ln -s "$t/here/log" "$t/here/link"
run "$t/here" link
check "a symlinked log folder is used by its real path" ran_in "$t/here/log"

run "$t/here" $'nl\n'
check "a log folder name ending in a line break is refused" test "$status" = 2
check "... and nothing is made or started" \
  test ! -e "$t/here/nl" -a ! -e "$t/here/nl"$'\n' -a ! -e "$t/ran.pwd"
status=0
(cd "$t/here" && env -u XDG_DATA_HOME HOME="$t/home"$'\n' ../prefix/bin/logbook) >"$t/out" 2>&1 || status=$?
check "a default log folder with a line break is refused" test "$status" = 1 -a ! -e "$t/ran.pwd"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
