#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# logedit's DXCC line on a real terminal: the log of the standings fixture
# and the shipped country file in the log folder; a call already worked on
# another band and mode, a new one, and a maritime mobile.
# $1: the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)

. "$(dirname "$0")/support/tmux.sh"
logedit_run_folder
cp "$top/share/qlog/cty.dat" "$work/log/cty.dat"
(cd "$work/log" && QLOG_CTY= "$bin/logadif" import "$top/tests/fixtures/logstat/log.adi" >/dev/null 2>&1) \
  || { echo "FAIL: import"; exit 1; }

start="cd '$work/log' && exec env -u QLOG_CTY -u QLOG_SERVER LOGDIR='$work/stub' LANG=C.UTF-8 '$bin/logedit'"

tm -f "$work/tmux.conf" new-session -d -s t -x 80 -y 25 "$start"
wait_for "Inquire"
keys a
wait_for "Contact #:         21"
field 12/20/26
field 1300
field JA1XYZ                       # Japan: worked on 15 m in FT8
wait_for "Japan  CQ 25  ITU 45  AS"
screen | grep -qF "NEW" && fail "Japan is not new"
field 14.2
field 599
field 599
field SSB
wait_for "NEW BAND  NEW MODE"
keys Escape
sleep 0.3
screen | grep -qF "Japan" && fail "Esc left the DXCC line"

keys a
wait_for "Contact #:         21"
field 12/20/26
field 1301
field ZL1ABC
wait_for "New Zealand  CQ 32  ITU 60  OC"
wait_for "NEW ONE"
keys Escape
sleep 0.3
keys a
wait_for "Contact #:         21"
field 12/20/26
field 1302
field W1AW/MM
wait_for "DXCC: maritime mobile: no entity"
keys Escape
sleep 0.3
keys Escape
wait_for "LOGMENU STARTED"
echo "dxcc line: ok"
