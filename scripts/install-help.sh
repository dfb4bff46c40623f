#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Gives a log folder the help files the logbook ships with.
#
#   scripts/install-help.sh <log folder>
#
# Copies the shipped help files (logmenu.hlp, logedit.hlp, ...) from
# share/help, or in an installed copy (lib/qsolog) from share/qlog/help,
# into the log folder, each only when the folder has no help file
# of that name yet: texts the operator has written or edited are never
# replaced. An index left behind without its help file (.ndx, or a .onf of
# a compaction) is removed with the copy, since it would point into the new
# file at the wrong places; the programs rebuild the index when they first
# open the help file.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -d "$here/../../share/qlog/help" ]; then src=$here/../../share/qlog/help; else src=$here/../share/help; fi

if [ $# -ne 1 ]; then
  echo "usage: install-help.sh <log folder>" >&2
  exit 2
fi
logdir=$1
if [ ! -d "$logdir" ]; then
  echo "install-help.sh: no such folder: $logdir" >&2
  exit 1
fi

status=0
shopt -s nullglob
shipped=("$src"/*.hlp)
if [ ${#shipped[@]} -eq 0 ]; then
  echo "install-help.sh: no help files in $src (run scripts/make-help.sh)" >&2
  exit 1
fi
for from in "${shipped[@]}"; do
  prog=$(basename "$from" .hlp)
  to=$logdir/$prog.hlp
  # A dangling link counts as taken too: copying would write wherever it points.
  if [ -e "$to" ] || [ -L "$to" ]; then continue; fi
  for stale in "$logdir/$prog.ndx" "$logdir/$prog.onf"; do
    if [ -f "$stale" ] && [ ! -L "$stale" ]; then rm -f -- "$stale"; fi
  done
  if ! cp --no-clobber -- "$from" "$to"; then
    echo "install-help.sh: cannot copy $prog.hlp into $logdir" >&2
    status=1
  fi
done
exit $status
