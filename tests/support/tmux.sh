# SPDX-License-Identifier: MIT
# What the tmux runs of logedit share: a tmux server on the socket $sock
# with one session "t", and the keys and looks that drive it. Sourced by
# tests/*_tmux_test.sh once sock is set.

tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t t; }
fail() {
  echo "FAIL: $*"
  screen
  exit 1
}
# Polls until the screen shows the text (20 s at most).
wait_for() {
  for _ in $(seq 1 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "waited for: $1"
}
keys() { tm send-keys -t t "$@"; }
# One field: its text and Enter.
field() {
  [ -n "$1" ] && keys -l "$1"
  keys Enter
}
expect_line() {
  screen | grep -qF -- "$1" || fail "no line with: $1"
}
