#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two stations of one contest on one log, on real terminals: each ADD takes
# its serial from the log when the contact starts, so the second station's
# contact begun meanwhile gets the next one; the exchange opens after the
# call, its fields in turn, and closes on the last one; F2 brings it back;
# the Cabrillo log has both. An unknown contest is refused.
# $1: the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)

. "$(dirname "$0")/support/tmux.sh"
logedit_run_folder

# Refused before the screen opens, the known contests listed.
set +e
out=$(cd "$work/log" && env -u QLOG_SERVER LOGDIR="$work/stub" "$bin/logedit" --contest NO-SUCH 2>&1)
rc=$?
set -e
[ "$rc" = 2 ] || { echo "FAIL: an unknown contest gave $rc"; exit 1; }
grep -qF "no contest NO-SUCH in contests.tab; the contests are: CQ-WW-CW" <<<"$out" || { echo "FAIL: $out"; exit 1; }
[ ! -e "$work/log/QLOG.DAT" ] || { echo "FAIL: the refused start made a log"; exit 1; }

start="cd '$work/log' && exec env -u QLOG_SERVER LOGDIR='$work/stub' LANG=C.UTF-8 QLOG_AUTOTIME=utc '$bin/logedit' --contest DX-SERIAL"
tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t "$1"; }
fail() {
  echo "FAIL: $2"
  screen "$1"
  exit 1
}
wait_for() {
  for _ in $(seq 1 200); do
    screen "$1" | grep -qE -- "$2" && return 0
    sleep 0.1
  done
  fail "$1" "waited for: $2"
}
keys() { local w=$1; shift; tm send-keys -t "$w" "$@"; }
field() {
  [ -n "$2" ] && keys "$1" -l "$2"
  keys "$1" Enter
}

tm -f "$work/tmux.conf" new-session -d -s a -x 80 -y 25 "$start"
wait_for a "Inquire"
tm new-session -d -s b -x 80 -y 25 "$start"
wait_for b "Inquire"

# Station a starts its contact, then station b: serials 1 and 2.
keys a a
wait_for a "Contact #: +1"
field a ""
field a ""
field a W1AW
wait_for a "Exchange DX-SERIAL"
wait_for a "STX +1[_ ]"
keys b a
wait_for b "Contact #: +1"
field b ""
field b ""
field b K1ABC
wait_for b "Exchange DX-SERIAL"
wait_for b "STX +2[_ ]"
# The serial taken as it stands (Enter), the received one typed: Enter on
# the last field of the exchange goes on with the form.
for w in "a 007" "b 012"; do
  set -- $w
  keys "$1" Enter
  keys "$1" -l "$2"
  keys "$1" Enter
  wait_for "$1" "ADD DX-SERIAL"
done
# F2 brings the exchange back with what was typed; Esc keeps it.
keys a F2
wait_for a "SRX +007[_ ]"
keys a Escape
wait_for a "ADD DX-SERIAL"
for w in a b; do
  wait_for "$w" "Frequency"
  for f in 14.025 599 599 CW "" 100 N N "" ""; do field "$w" "$f"; done
done
wait_for a "Contact #: +[23]"
wait_for b "Contact #: +[23]"
for w in a b; do keys "$w" Escape; wait_for "$w" "Inquire"; keys "$w" Escape; wait_for "$w" "LOGMENU STARTED"; done
tm kill-server

(cd "$work/log" && "$bin/logadif" cabrillo --contest DX-SERIAL --call DL1ABC "$work/out.log" 2>"$work/cab.err") ||
  { echo "FAIL: no Cabrillo log"; cat "$work/cab.err"; exit 1; }
grep -qE "^QSO: .* DL1ABC +599 +1 +W1AW +599 +007" "$work/out.log" || { echo "FAIL: W1AW"; cat "$work/out.log"; exit 1; }
grep -qE "^QSO: .* DL1ABC +599 +2 +K1ABC +599 +012" "$work/out.log" || { echo "FAIL: K1ABC"; cat "$work/out.log"; exit 1; }
echo "contest tmux test passed"
