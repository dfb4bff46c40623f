#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# logedit on a real terminal: two contacts typed into an empty folder, the
# program left and started again, the contacts read back with INQUIRE.
# $1: the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)

. "$(dirname "$0")/support/tmux.sh"
logedit_run_folder

start="cd '$work/log' && exec env LOGDIR='$work/stub' LANG=C.UTF-8 '$bin/logedit'"

tm -f "$work/tmux.conf" new-session -d -s t -x 80 -y 25 "$start"
wait_for "Inquire"
wait_for "Contact #:"

keys a
wait_for "Tab Back"
wait_for "Contact #:          1"
for v in 12/25/89 1405 W1AW 14.025 599 579 CW 1430 100 y n "First one" tnx; do field "$v"; done
wait_for "Contact #:          2"
for v in 12/26/89 30 K1ABC 7.04 57 58 SSB 45 1500 n y "" ""; do field "$v"; done
wait_for "Contact #:          3"
keys Escape
wait_for "SELECT"
keys Escape
wait_for "LOGMENU STARTED"
[ -s "$work/log/QLOG.DAT" ] || fail "no QLOG.DAT in the log folder"

# Again, and read both back by contact number.
tm respawn-pane -k -t t "$start"
wait_for "Inquire"
keys i
wait_for "Key Selection"
keys Enter
wait_for "Type of Key Match"
keys p
field 1
wait_for "W1AW"
expect_line "Contact #:          1 Date (MM/DD/YY): 12/25/89  Begin Time (GMT): 1405"
expect_line "Call Sign: W1AW       Frequency (MHZ):             14.025"
expect_line "his RST: 599                 my RST: 579          Emission Type: CW"
expect_line "Ending Time (GMT): 1430                           Power (watts):    100"
expect_line "Sent QSL (Y/N)? Y          Received QSL (Y/N)? N"
expect_line "Comment 1:  First one"
expect_line "Comment 2:  tnx"
keys Enter
wait_for "K1ABC"
expect_line "Contact #:          2 Date (MM/DD/YY): 12/26/89  Begin Time (GMT): 0030"
expect_line "Call Sign: K1ABC      Frequency (MHZ):              7.040"
expect_line "his RST: 057                 my RST: 058          Emission Type: SSB"
expect_line "Ending Time (GMT): 0045                           Power (watts):  1,500"
expect_line "Sent QSL (Y/N)? N          Received QSL (Y/N)? Y"
keys Enter
wait_for "End of File"
keys Enter
keys Escape
wait_for "SELECT"
keys Escape
wait_for "LOGMENU STARTED"
echo "PASS"
