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

tm -f "$work/tmux.conf" new-session -d -s a -x 80 -y 25 "$start"
on a wait_match "Inquire"
tm new-session -d -s b -x 80 -y 25 "$start"
on b wait_match "Inquire"

# Station a starts its contact, then station b: serials 1 and 2.
on a keys a
on a wait_match "Contact #: +1"
on a field ""
on a field ""
on a field W1AW
on a wait_match "Exchange DX-SERIAL"
on a wait_match "STX +1[_ ]"
on b keys a
on b wait_match "Contact #: +1"
on b field ""
on b field ""
on b field K1ABC
on b wait_match "Exchange DX-SERIAL"
on b wait_match "STX +2[_ ]"
# The serial taken as it stands (Enter), the received one typed: Enter on
# the last field of the exchange goes on with the form.
for w in "a 007" "b 012"; do
  set -- $w
  on "$1" keys Enter
  on "$1" keys -l "$2"
  on "$1" keys Enter
  on "$1" wait_match "ADD DX-SERIAL"
done
# F2 brings the exchange back with what was typed; Esc keeps it.
on a keys F2
on a wait_match "SRX +007[_ ]"
on a keys Escape
on a wait_match "ADD DX-SERIAL"
for w in a b; do
  on "$w" wait_match "Frequency"
  for f in 14.025 599 599 CW "" 100 N N "" ""; do on "$w" field "$f"; done
done
on a wait_match "Contact #: +[23]"
on b wait_match "Contact #: +[23]"
for w in a b; do on "$w" keys Escape; on "$w" wait_match "Inquire"; on "$w" keys Escape; on "$w" wait_match "LOGMENU STARTED"; done
tm kill-server

(cd "$work/log" && "$bin/logadif" cabrillo --contest DX-SERIAL --call DL1ABC "$work/out.log" 2>"$work/cab.err") ||
  { echo "FAIL: no Cabrillo log"; cat "$work/cab.err"; exit 1; }
grep -qE "^QSO: .* DL1ABC +599 +1 +W1AW +599 +007" "$work/out.log" || { echo "FAIL: W1AW"; cat "$work/out.log"; exit 1; }
grep -qE "^QSO: .* DL1ABC +599 +2 +K1ABC +599 +012" "$work/out.log" || { echo "FAIL: K1ABC"; cat "$work/out.log"; exit 1; }
echo "contest tmux test passed"
