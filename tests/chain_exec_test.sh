#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A built program really replaces itself with the one LOGDIR points at (the
# same process id), a failed exec shows its message and ends with 0, and a
# program planted in the current (log) folder or a PATH folder never runs.
set -euo pipefail
bin=$(cd "$1" && pwd)
probe=$(cd "$bin/../testbin" && pwd)/chain_probe
[ -x "$probe" ] || { echo "missing $probe"; exit 1; }
work=$(mktemp -d)
sock="qlog-chain-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/progs"
cat >"$work/progs/next" <<'SH'
#!/bin/sh
echo $$ > next.pid
echo "NEXT PROGRAM RUNNING"
sleep 30
SH
chmod +x "$work/progs/next"

wait_for() {  # wait_for SESSION TEXT: poll the pane until TEXT shows (20 s at most)
  for _ in $(seq 200); do
    if tmux -L "$sock" capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$2"; then return 0; fi
    sleep 0.1
  done
  echo "never saw: $2"; tmux -L "$sock" capture-pane -p -t "$1" || true; return 1
}

start() {  # start SESSION PROGRAM-NAME
  tmux -L "$sock" new-session -d -s "$1" -x 80 -y 25 \
    "cd '$work' && LOGDIR='$work/progs' TERM=xterm-256color '$probe' $2; echo \"status=\$?\" > status; sleep 30"
}

fail=0
# Planted where the probe runs and along PATH, also through an empty entry.
mkdir "$work/onpath"
for planted in "$work/logmenu" "$work/onpath/logmenu"; do
  printf '#!/bin/sh\necho PLANTED RAN > "%s.ran"\n' "$planted" >"$planted"
  chmod +x "$planted"
done

start one next
wait_for one "NEXT PROGRAM RUNNING"
for _ in $(seq 50); do [ -s "$work/next.pid" ] && break; sleep 0.1; done
if [ "$(cat "$work/probe.pid")" = "$(cat "$work/next.pid")" ]; then
  echo "ok: exec replaced the process"
else
  echo "FAIL: probe $(cat "$work/probe.pid") next $(cat "$work/next.pid")"; fail=1
fi

rm -f "$work/status"
start two missing
wait_for two "Can't execute $work/progs/missing"
tmux -L "$sock" send-keys -t two Enter
for _ in $(seq 100); do [ -s "$work/status" ] && break; sleep 0.1; done
if [ "$(cat "$work/status" 2>/dev/null)" = "status=0" ]; then
  echo "ok: failed exec ends with status 0"
else
  echo "FAIL: status after a failed exec: $(cat "$work/status" 2>/dev/null)"; fail=1
fi
# Without LOGDIR (and with a relative one) the bare name is looked for
# only beside the probe itself.
for logdir in unset .; do
  rm -f "$work/status"
  setting="LOGDIR=$logdir"
  [ "$logdir" = unset ] && setting="-u LOGDIR"
  tmux -L "$sock" new-session -d -s "planted${logdir/./dot}" -x 80 -y 25 \
    "cd '$work' && env $setting PATH='$work/onpath::/usr/bin:/bin' TERM=xterm-256color '$probe' logmenu; echo \"status=\$?\" > status; sleep 30"
  wait_for "planted${logdir/./dot}" "Can't execute $(dirname "$probe")/logmenu"
  tmux -L "$sock" send-keys -t "planted${logdir/./dot}" Enter
  for _ in $(seq 100); do [ -s "$work/status" ] && break; sleep 0.1; done
  if [ -e "$work/logmenu.ran" ] || [ -e "$work/onpath/logmenu.ran" ]; then
    echo "FAIL: a planted logmenu ran (LOGDIR $logdir)"; fail=1
  else
    echo "ok: the planted logmenu did not run (LOGDIR $logdir)"
  fi
done
if [ $fail = 0 ]; then echo "4 passed, 0 failed"; else echo "FAIL"; fi
exit $fail
