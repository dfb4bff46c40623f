#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# F1 in a real program on a real terminal: a missing text is made with F10,
# written through an external editor that takes over the terminal, shown at
# once, and the help pair is compacted when the window closes. An editor
# that cannot start leaves its error on the plain screen and the old text.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
sock="qlog-help-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cat >"$work/ed.sh" <<'SH'
#!/bin/sh
cp "$1" seen.txt
printf 'Help written in the editor\nsecond line\n' > "$1"
SH
chmod +x "$work/ed.sh"

pane() { tmux -L "$sock" capture-pane -p -t "$1"; }
wait_for() {  # wait_for SESSION TEXT: poll until TEXT shows (20 s at most)
  for _ in $(seq 200); do
    if pane "$1" 2>/dev/null | grep -qF -- "$2"; then return 0; fi
    sleep 0.1
  done
  echo "never saw: $2"; pane "$1" || true; return 1
}
keys() { tmux -L "$sock" send-keys -t "$@"; }
start() {  # start SESSION EDITOR
  tmux -L "$sock" new-session -d -s "$1" -x 80 -y 25 \
    "cd '$work' && VISUAL= EDITOR='$2' TERM=xterm-256color '$bin/logedit'; sleep 30"
}

start one "$work/ed.sh"
wait_for one "SELECT"
keys one F1
wait_for one "Help message not found, F10 to create"
keys one F10
wait_for one "Scroll text"
keys one F2
wait_for one "Change setup"
keys one e
wait_for one "Help written in the editor"
wait_for one "second line"
keys one Escape
for _ in $(seq 100); do [ ! -e "$work/logedit.ohf" ] && pane one | grep -qF SELECT && break; sleep 0.1; done

fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi; }
check "the editor got the blank text with LF line ends" '[ "$(od -An -c "$work/seen.txt" | tr -d " ")" = "\n" ]'
entries=$(( $(stat -c %s "$work/logedit.ndx") / 6 - 1 ))
# Compacted: every other entry blank (43 bytes), the edited one 40 + 42.
check "the pair was compacted" '[ "$(stat -c %s "$work/logedit.hlp")" = $(( (entries - 1) * 43 + 82 )) ]'
check "no new pair left behind" '[ ! -e "$work/logedit.ohf" ] && [ ! -e "$work/logedit.onf" ]'
check "no scratch file left behind" '[ ! -e "$work/txtedit.txt" ]'

start two "$work/no-such-editor"
wait_for two "SELECT"
keys two F1
wait_for two "Help written in the editor"
keys two F2
wait_for two "Change setup"
keys two e
wait_for two "Error from editor call: $work/no-such-editor: No such"
keys two Enter
wait_for two "Help written in the editor"
check "the old text is back after the failed editor" 'pane two | grep -qF "second line"'

n=$(( 5 - fail ))
echo "$n passed, $fail failed"
exit $fail
