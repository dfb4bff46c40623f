#!/usr/bin/env bash
# logedit at a station, on a real terminal: a real rigctld with its dummy
# radio on a free loopback port, the UTC clock, a call worked before, and
# the radio gone.
# $1: the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed (scripts/deps.sh)"; exit 1; }
command -v rigctld >/dev/null || { echo "rigctld is not installed (scripts/deps.sh --tests)"; exit 1; }

work=$(mktemp -d)
sock="$work/tmux.sock"
rig_pid=
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  [ -n "$rig_pid" ] && kill "$rig_pid" 2>/dev/null && wait "$rig_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A port nobody holds: rigctld itself says whether it got it.
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 40000))
  rigctld -m 1 -T 127.0.0.1 -t "$port" >"$work/rigctld.log" 2>&1 &
  rig_pid=$!
  for _ in $(seq 1 50); do
    rigctl -m 2 -r "127.0.0.1:$port" F 14074000 M USB 2400 >/dev/null 2>&1 && break 2
    kill -0 "$rig_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$rig_pid" 2>/dev/null || true
  wait "$rig_pid" 2>/dev/null || true
  rig_pid=
done
[ -n "$rig_pid" ] || { echo "FAIL: rigctld did not start"; cat "$work/rigctld.log"; exit 1; }

mkdir "$work/stub" "$work/log"
cat >"$work/stub/logmenu" <<'EOF'
#!/bin/sh
echo "LOGMENU STARTED"
exec sleep 600
EOF
chmod +x "$work/stub/logmenu"
echo "set -g status off" >"$work/tmux.conf"

start="cd '$work/log' && exec env LOGDIR='$work/stub' LANG=C.UTF-8 QLOG_RIG=127.0.0.1:$port QLOG_AUTOTIME=utc '$bin/logedit'"
tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t t; }
fail() {
  echo "FAIL: $*"
  screen
  exit 1
}
wait_for() {
  for _ in $(seq 1 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "waited for: $1"
}
keys() { tm send-keys -t t "$@"; }
field() {
  [ -n "$1" ] && keys -l "$1"
  keys Enter
}

before=$(date -u +%m/%d/%y)
tm -f "$work/tmux.conf" new-session -d -s t -x 80 -y 25 "$start"
wait_for "Inquire"
keys a
wait_for "Contact #:          1"
wait_for "14.074"
after=$(date -u +%m/%d/%y)
screen | grep -qE "Emission Type: +SSB" || fail "no SSB from the radio"
screen | grep -qE "Date \(MM/DD/YY\): +($before|$after)" || fail "no UTC date ($before)"

# Date and begin time as filled, then the rest of the contact.
field ""
field ""
field W1AW
field ""            # the frequency from the radio
field 599
field 599
field ""            # SSB
field ""            # the ending time, filled from the clock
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

# The radio is gone: said once, and the walk goes on as usual.
kill "$rig_pid"
wait "$rig_pid" 2>/dev/null || true
rig_pid=
keys a
wait_for "No answer from the radio (rigctld at 127.0.0.1:$port)"
keys Enter
wait_for "Tab Back"
screen | grep -qF "Worked before" && fail "the rows below the form were not cleared"
keys Escape
sleep 0.3
keys Escape
wait_for "LOGMENU STARTED"
echo "station tmux test passed"
