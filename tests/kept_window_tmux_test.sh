#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# logedit's kept fields on a real terminal: a contact added with a grid
# square and a long QTH typed into the window (F2), the QTH scrolling in its
# line editor; the program started again, INQUIRE shows them, and the
# exported ADIF holds them.
# $1: the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)

. "$(dirname "$0")/support/tmux.sh"
logedit_run_folder

start="cd '$work/log' && exec env -u QLOG_SERVER LOGDIR='$work/stub' LANG=C.UTF-8 '$bin/logedit'"

qth="Hilltop-cabin-above-the-village-of-Oberammergau-in-Bavaria-near-the-river"

tm -f "$work/tmux.conf" new-session -d -s t -x 80 -y 25 "$start"
wait_for "Inquire"
keys a
wait_for "F2 Fields"
wait_for "Contact #:          1"
for v in 12/25/89 1405 DL1ABC 14.025 599 579 CW 1430 100 y n "First one"; do field "$v"; done
keys F2
wait_for "Kept Fields"
wait_for "No kept fields: Ins adds one"
keys IC
keys -l gridsquare
keys Enter
keys -l JO62
keys Enter
wait_for "JO62"
keys IC
keys -l QTH
keys Enter
keys -l "$qth"
# The end of what is typed is in view, its start scrolled away.
wait_for "near-the-river"
screen | grep -qF "Hilltop" && fail "the start of the QTH still shown while its end is typed"
keys Enter
wait_for "Hilltop-cabin"
wait_for " 2 fields "
keys Escape
wait_for "Tab Back"
screen | grep -qF "Kept Fields" && fail "the window stayed over the form"
field ""
wait_for "Contact #:          2"
keys Escape
wait_for "SELECT"
keys Escape
wait_for "LOGMENU STARTED"

tm respawn-pane -k -t t "$start"
wait_for "Inquire"
keys i
wait_for "Key Selection"
keys Enter
wait_for "Type of Key Match"
keys p
field 1
wait_for "DL1ABC"
keys F2
wait_for "Kept Fields"
wait_for "Scroll"
expect_line "GRIDSQUARE             JO62"
expect_line "QTH                    Hilltop-cabin"
keys Escape
wait_for "F2 Fields  Enter Next"
keys Escape
wait_for "SELECT"
keys Escape
wait_for "LOGMENU STARTED"

(cd "$work/log" && env -u QLOG_SERVER "$bin/logadif" export out.adi >/dev/null 2>&1) || fail "export"
grep -qF "<GRIDSQUARE:4>JO62" "$work/log/out.adi" || fail "no grid square in the export"
grep -qF "<QTH:${#qth}>$qth" "$work/log/out.adi" || fail "no QTH in the export"
echo "PASS"
