#!/usr/bin/env bash
# The whole logbook in a real terminal, started the way the README says:
# the main menu, a contact added in the log book, the quick report printed
# to a disk file, and Esc out through sysmenu.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
logdir=$work/log
mkdir "$logdir"
sock=qlog-logbook-$$
T() { tmux -L "$sock" "$@"; }
cleanup() {
  T kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  T capture-pane -p -t main >&2 || true
  exit 1
}

# Polls the screen until it shows the text.
wait_for() {
  local text=$1 tries=${2:-300}
  for ((i = 0; i < tries; i++)); do
    T capture-pane -p -t main 2>/dev/null | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $text"
}

keys() { T send-keys -t main "$@"; }
# Esc on its own, so that it is not read as the start of an escape sequence.
esc() {
  sleep 0.2
  keys Escape
  sleep 0.2
}

T new-session -d -s main -x 80 -y 25 \
  "cd '$work' && '$top/logbook' '$logdir'; echo \"LOGBOOK ENDED \$?\"; sleep 600"

# The main menu (the first start may build the programs).
wait_for "Invoke" 2400
wait_for "Log book"
keys Enter

# The log book: add one contact.
wait_for "Contact #:"
keys a
wait_for "Contact #:          1"
for field in 123191 1430 N0CALL 14.25 599 579 SSB 1445 100 Y N "FIRST CONTACT"; do
  keys -l "$field"
  keys Enter
done
keys Enter  # the second comment, empty: the contact is added
wait_for "Contact #:          2"
esc
esc

# Back in the menu: the quick report to a disk file.
wait_for "Invoke"
keys q
sleep 0.2
keys Enter
wait_for "Check paper alignment"
keys Enter
wait_for " Output "
keys d
wait_for "Output File Name (Defaults to OUT.TXT) :"
keys -l qsolist
keys Enter
for ((i = 0; i < 100; i++)); do
  [ -s "$logdir/QSOLIST.TXT" ] && break
  sleep 0.1
done
[ -s "$logdir/QSOLIST.TXT" ] || fail "no report file"
wait_for "PRINT THE REPORT"
esc

# The menu again; Esc leaves the logbook through sysmenu.
wait_for "Invoke"
esc
wait_for "LOGBOOK ENDED 0"

line="12/31/91   N0CALL     1430   599   579        14.25     SSB       100   Y    N"
grep -qxF -- "$line" "$logdir/QSOLIST.TXT" || {
  cat "$logdir/QSOLIST.TXT" >&2
  fail "the report lacks the contact's line"
}
[ "$(wc -l <"$logdir/QSOLIST.TXT")" -eq 66 ] || fail "the report is not one page of 66 lines"
for stray in CON PRN con prn CON.TXT PRN.TXT; do
  [ ! -e "$logdir/$stray" ] || fail "stray file $stray in the log folder"
done
[ ! -e "$work/QSOLIST.TXT" ] || fail "the report was written outside the log folder"
echo "PASS"
