#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# logedit at a station, on a real terminal: a real rigctld with its dummy
# radio on a free loopback port, the UTC clock, a call worked before, and
# the radio gone and back under the running program, no key lost.
# $1: the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)
. "$(dirname "$0")/support/tmux.sh"
command -v rigctld >/dev/null || { echo "rigctld is not installed (scripts/deps.sh --tests)"; exit 1; }

logedit_run_folder
rig_pid=
cleanup() {
  if [ -n "$rig_pid" ]; then kill "$rig_pid" 2>/dev/null || true; wait "$rig_pid" 2>/dev/null || true; fi
  run_folder_cleanup
}
trap cleanup EXIT

# A port nobody holds: rigctld itself says whether it got it.
start_rig() {
  rigctld -m 1 -T 127.0.0.1 -t "$port" >"$work/rigctld.log" 2>&1 &
  rig_pid=$!
  for _ in $(seq 1 50); do
    rigctl -m 2 -r "127.0.0.1:$port" F "$1" M "$2" "$3" >/dev/null 2>&1 && return 0
    kill -0 "$rig_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$rig_pid" 2>/dev/null || true
  wait "$rig_pid" 2>/dev/null || true
  rig_pid=
  return 1
}
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  start_rig 14074000 USB 2400 && break
done
[ -n "$rig_pid" ] || { echo "FAIL: rigctld did not start"; cat "$work/rigctld.log"; exit 1; }

start="cd '$work/log' && exec env LOGDIR='$work/stub' LANG=C.UTF-8 QLOG_RIG=127.0.0.1:$port QLOG_AUTOTIME=utc '$bin/logedit'"

before=$(date -u +%m/%d/%y)
tm -f "$work/tmux.conf" new-session -d -s t -x 80 -y 25 "$start"
wait_for "Inquire"
keys a
wait_for "Contact #:          1"
sleep 0.3
screen | grep -qF "14.074" && fail "the radio was asked before the contact started"
# The first key starts the contact: the radio and the clock fill it then.
field ""
wait_for "14.074"
after=$(date -u +%m/%d/%y)
screen | grep -qE "Emission Type: +SSB" || fail "no SSB from the radio"
screen | grep -qE "Date \(MM/DD/YY\): +($before|$after)" || fail "no UTC date ($before)"

# Begin time as filled, then the rest of the contact.
field ""
field W1AW
field ""            # the frequency from the radio
field 599
field 599
field ""            # SSB
field ""            # the ending time: taken when the contact is written
for f in 100 N N FIRST ""; do field "$f"; done
wait_for "Contact #:          2"

# The same call again: worked before, on this date and band.
field ""
field ""
field W1AW
wait_for "Worked before: 1"
wait_for "DUPE"
keys Escape
sleep 0.3

# The radio is gone: said below the form without stopping the operator,
# whose keys, typed straight on, all land where they were meant.
kill "$rig_pid"
wait "$rig_pid" 2>/dev/null || true
rig_pid=
keys a
wait_for "Contact #:          2"
keys Enter Enter
keys -l N2XYZ
keys Enter
keys -l 3.7
keys Enter
wait_for "No answer from the radio (rigctld at 127.0.0.1:$port)"
wait_for "Call Sign: N2XYZ"
screen | grep -qF "CR to Continue" && fail "the radio's note waits for a key"
screen | grep -qF "Worked before" && fail "the rows below the form were not cleared"
for f in 599 599 CW "" 100 N N AWAY ""; do field "$f"; done
wait_for "Contact #:          3"

# The radio is back: asked again at the next contact.
start_rig 7030000 CW 500 || fail "rigctld did not start again"
field ""
wait_for "7.030"
screen | grep -qF "No answer" && fail "the note of the radio away stayed"
keys Escape
sleep 0.3
keys Escape
wait_for "LOGMENU STARTED"
tm kill-server
(cd "$work/log" && "$bin/logadif" export "$work/out.adi" >/dev/null)
grep -q "<CALL:5>N2XYZ" "$work/out.adi" || fail "N2XYZ was not stored"
grep -oE "<CALL:5>N2XYZ.*<EOR>" "$work/out.adi" | grep -qE "<FREQ:[0-9]+>3\.7" || fail "N2XYZ lost its frequency"
echo "station tmux test passed"
