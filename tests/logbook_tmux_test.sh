#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole logbook in a real terminal, started the way the README says:
# on a log folder that does not exist yet, the main menu, a contact added in
# the log book, the quick report printed to a disk file, and Esc out through
# sysmenu; then without a folder, where the log goes to the XDG data folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
logdir=$work/new/log
runs=0
sock=qlog-logbook-$$-$runs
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

# start CWD FOLDER-ARGUMENT ENV...: ./logbook in a new tmux session "main".
start() {
  local cwd=$1 arg=$2
  shift 2
  # A server of its own each time: a new session right after kill-server
  # may meet the old server going away.
  T kill-server 2>/dev/null || true
  runs=$((runs + 1))
  sock=qlog-logbook-$$-$runs
  T new-session -d -s main -x 80 -y 25 \
    "cd '$cwd' && env $* '$top/logbook' $arg; echo \"LOGBOOK ENDED \$?\"; sleep 600"
}

start "$work" "'$logdir'" HOME="'$work/home'"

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
[ -f "$logdir/logmenu.hlp" ] || fail "the new log folder did not get the help texts"

# Without a folder, started inside the clone: XDG_DATA_HOME/qlog, else
# ~/.local/share/qlog, made when missing; nothing lands in the clone.
before=$(ls -A "$top")
for how in "XDG_DATA_HOME='$work/xdg'|$work/xdg/qlog" "-u XDG_DATA_HOME|$work/home/.local/share/qlog" \
           "XDG_DATA_HOME=relative|$work/home/.local/share/qlog"; do
  vars=${how%%|*} want=${how#*|}
  rm -rf "$work/home"
  start "$top" "" $vars HOME="'$work/home'"
  wait_for "Invoke" 600
  [ -f "$want/logmenu.hlp" ] || fail "($vars) no help texts in $want"
  esc
  wait_for "LOGBOOK ENDED 0"
done
[ ! -e "$work/xdg/logmenu.hlp" ] || fail "the log folder is XDG_DATA_HOME itself, not qlog in it"
[ "$before" = "$(ls -A "$top")" ] || fail "new files in the clone: $(ls -A "$top")"

# A folder that cannot be made is said so, and nothing starts.
: >"$work/afile"
start "$work" "'$work/afile/log'" HOME="'$work/home'"
wait_for "cannot make the log folder $work/afile/log"
wait_for "LOGBOOK ENDED 1"
echo "PASS"
