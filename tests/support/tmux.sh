# SPDX-License-Identifier: MIT
# What the tmux runs of logedit share: their folder, a tmux server on the
# socket $sock with session "t" (or more, see `on`), and the keys and looks
# that drive them.
# Sourced by tests/*_tmux_test.sh.

command -v tmux >/dev/null || { echo "tmux is not installed (scripts/deps.sh)"; exit 1; }

# The run's folder $work, removed on exit with the tmux server on $sock (in
# it): an empty log folder $work/log, a tmux.conf, and in $work/stub the
# logmenu that logedit leaves by (LOGDIR), a stand-in that says it was
# started. A run that starts more sets a trap of its own that ends with
# run_folder_cleanup.
logedit_run_folder() {
  work=$(mktemp -d)
  sock="$work/tmux.sock"
  trap run_folder_cleanup EXIT
  mkdir "$work/stub" "$work/log"
  printf '#!/bin/sh\necho "LOGMENU STARTED"\nexec sleep 600\n' >"$work/stub/logmenu"
  chmod +x "$work/stub/logmenu"
  echo "set -g status off" >"$work/tmux.conf"
}

run_folder_cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}

# The session the helpers below look at and type into: "t", or for one
# command the one `on` names (on b wait_for Inquire).
session=t
on() {
  local session=$1
  shift
  "$@"
}

tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t "$session"; }
fail() {
  echo "FAIL: $*"
  screen
  exit 1
}
# Polls until the screen shows the text (20 s at most); wait_match takes an
# extended regular expression.
wait_for() { wait_screen -F "$1"; }
wait_match() { wait_screen -E "$1"; }
wait_screen() {
  for _ in $(seq 1 200); do
    screen | grep -q "$1" -- "$2" && return 0
    sleep 0.1
  done
  fail "waited for: $2"
}
keys() { tm send-keys -t "$session" "$@"; }
# One field: its text and Enter.
field() {
  [ -n "$1" ] && keys -l "$1"
  keys Enter
}
expect_line() {
  screen | grep -qF -- "$1" || fail "no line with: $1"
}
