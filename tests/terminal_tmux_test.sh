#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real terminal in tmux: termdemo's boxes, legend and colours as a person
# would see them, keys sent with send-keys arriving as the right key codes,
# monochrome runs, a locale without UTF-8, resizing and the 80 x 24 rule.
# $1: the bin folder; termdemo is in ../testbin beside it.
set -uo pipefail
demo="$(dirname "$1")/testbin/termdemo"
[ -x "$demo" ] || { echo "FAIL: no $demo"; exit 1; }
demo=$(realpath "$demo")
sock=""
socks=()
work=$(mktemp -d)
failures=0
tm() { tmux -L "$sock" "$@"; }
# Each run has a server of its own, so no run waits for the last to go.
new_server() {
  sock="qlog-screen-$$-$1"
  socks+=("$sock")
}
cleanup() {
  local s
  for s in "${socks[@]}"; do tmux -L "$s" kill-server 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
screen_text() { tm capture-pane -p -t demo; }
screen_codes() { tm capture-pane -p -e -t demo; }

# Waits up to 10 s for the screen to show a pattern (grep -E).
wait_for() {
  local i text
  for i in $(seq 1 200); do
    text=$(screen_text 2>/dev/null) || return 1
    grep -qE -- "$1" <<<"$text" && return 0
    sleep 0.05
  done
  return 1
}

# start NAME [env settings...]: runs termdemo in a fresh 80 x 25 session
# (80 x $rows when rows is set).
start() {
  local name=$1; shift
  [ -n "$sock" ] && tm kill-server 2>/dev/null
  new_server "$name"
  tm -f /dev/null new-session -d -s demo -x 80 -y "${rows:-25}" \
    "env $* '$demo' 2>'$work/$name.err'; echo STATUS=\$? >'$work/$name.status'; sleep 60"
  if ! wait_for 'LAST=none COUNT=0'; then
    fail "$name: termdemo did not start: $(cat "$work/$name.err" 2>/dev/null)"
    exit 1
  fi
}

# finish NAME: q ends termdemo, which must leave with status 0.
finish() {
  tm send-keys -t demo q
  local i
  for i in $(seq 1 200); do [ -s "$work/$1.status" ] && break; sleep 0.05; done
  grep -q 'STATUS=0' "$work/$1.status" 2>/dev/null || fail "$1: exit status $(cat "$work/$1.status" 2>/dev/null)"
}

count=0
# key NAME TMUX-KEY CODE: sends one key and checks the code get_key gave.
key() {
  count=$((count + 1))
  tm send-keys -t demo "$2"
  wait_for "LAST=$3 COUNT=$count\b" || fail "$1: key $2 should give $3: $(screen_text | grep -o 'LAST=[^ ]* COUNT=[0-9]*')"
}

line() { screen_text | sed -n "$1p"; }
expect_line() {  # NAME LINE-NUMBER TEXT: the whole line, trailing blanks trimmed
  local got
  got=$(line "$2" | sed 's/ *$//')
  [ "$got" = "$3" ] || fail "$1: line $2 is '$got', want '$3'"
}

boxes_top=' ┌────────┐ ╒════════╕ ╓────────╖ ╔════════╗ ██████████ +--------+'
boxes_mid=' │ S0     │ │ S1     │ ║ S2     ║ ║ S3     ║ █ S4     █ | S5     |   S6'
boxes_bottom=' └────────┘ ╘════════╛ ╙────────╜ ╚════════╝ ██████████ +--------+'
legend=' F1 Help  q Quit                                                          DEMO'

all_keys() {  # NAME: the key table through the terminal
  count=0
  key "$1" F1 5; key "$1" F10 14; key "$1" Up 17; key "$1" Down 18
  key "$1" Left 15; key "$1" Right 16; key "$1" PgUp 23; key "$1" PgDn 24
  key "$1" Home 21; key "$1" End 22; key "$1" IC 19; key "$1" DC 20
  key "$1" BSpace 4; key "$1" C-h 4; key "$1" Enter 1; key "$1" C-j 1
  key "$1" Tab 2; key "$1" BTab 0; key "$1" F11 0; key "$1" Escape 3
  key "$1" C-a 1; key "$1" C-b 2; key "$1" C-e 5; key "$1" a 97; key "$1" é -126
  # Ctrl-C repaints and delivers nothing: the next key is the next count.
  # Something else wrote over the boxes first; the repaint must mend it.
  printf '\e[3;1HGARBLED LINE' >"$(tm display -p -t demo '#{pane_tty}')"
  wait_for '^GARBLED LINE' || fail "$1: could not garble the screen"
  tm send-keys -t demo C-c
  key "$1" b 98
  expect_line "$1 after Ctrl-C" 3 "$boxes_top"
}

# 1. Colours (tmux-256color: 16 colours): boxes, legend, attributes, keys.
start colour
expect_line colour 1 ' MODE=3 COLOUR=1'
expect_line colour 3 "$boxes_top"
expect_line colour 4 "$boxes_mid"
expect_line colour 6 "$boxes_bottom"
expect_line colour 24 "$legend"
[ -z "$(line 25 | tr -d ' ')" ] || fail "colour: line 25 was written"
# Slot 2 (6Fh) is bright white on brown: curses colour 3 behind 97.
screen_codes | sed -n 24p | grep -q $'\e\[43mF1' || fail "colour: legend keys not in slot 2"
screen_codes | sed -n 24p | grep -q $'\e\[97m' || fail "colour: legend text not bright"
all_keys colour
finish colour

# Another program on the screen and back, as the help editor runs.
printf '%s\n' 'echo OUTSIDE PROGRAM' "while [ ! -f '$work/go' ]; do sleep 0.05; done" >"$work/outside.sh"
start outside TERMDEMO_OUTSIDE="$work/outside.sh"
tm send-keys -t demo s
wait_for '^OUTSIDE PROGRAM' || fail "outside: the other program did not get the screen"
screen_text | grep -q 'LAST=' && fail "outside: our screen still showing"
touch "$work/go"
wait_for '^ ┌────────┐ ╒' || fail "outside: screen not taken back"
expect_line outside 24 "$legend"
screen_text | grep -q OUTSIDE && fail "outside: the other program's text left on screen"
count=0
key outside a 97
finish outside

# 2. Eight colours (TERM=screen): bright foregrounds as bold.
start eight TERM=screen
expect_line eight 3 "$boxes_top"
screen_codes | sed -n 24p | grep -q $'\e\[1m' || fail "eight: bright legend not bold"
screen_codes | grep -q $'\e\[9[0-7]m' && fail "eight: colours beyond 8 used"
finish eight

# 3. NO_COLOR: monochrome tables, MDA meanings (70h reverse, 0Fh bright).
start nocolor NO_COLOR=1
expect_line nocolor 1 ' MODE=7 COLOUR=0'
expect_line nocolor 3 "$boxes_top"
expect_line nocolor 24 "$legend"
screen_codes | grep -qE $'\e\[(3[0-7]|4[0-7]|9[0-7])m' && fail "nocolor: colour sequences sent"
screen_codes | sed -n 24p | grep -qE $'\e\[(0;)?7m(\e\[[0-9;]*m)*F1' || fail "nocolor: legend keys not reverse"
count=0
key nocolor F1 5; key nocolor Escape 3
finish nocolor

# 4. A terminal without colours (vt220): monochrome, and its own key strings.
start vt220 TERM=vt220
expect_line vt220 1 ' MODE=7 COLOUR=0'
expect_line vt220 4 "$boxes_mid"
all_keys vt220
finish vt220

# 5. A locale without UTF-8: box parts from the line-drawing set, double
# lines as single ones, the full block as a block.
start ascii LC_ALL=C LANG=C
# tmux keeps line-drawing cells as the set's letters between SO and SI.
got=$(screen_codes | sed -n 3p | sed -E $'s/\e\\[[0-9;]*m//g; s/ *$//')
so=$'\x0e' si=$'\x0f'
want=" ${so}lqqqqqqqqk${si} ${so}lqqqqqqqqk${si} ${so}lqqqqqqqqk${si} ${so}lqqqqqqqqk${si} ${so}0000000000${si} +--------+"
[ "$got" = "$want" ] || fail "ascii: line 3 is '$(cat -v <<<"$got")'"
expect_line ascii 24 "$legend"
finish ascii

# 6. Shrinking shows a notice until the terminal is large again; the resize
# repaints and is no key.
start resize
count=0
key resize a 97
tm resize-window -t demo -x 70 -y 25
wait_for 'smaller than 80 x 24' || fail "resize: no notice when too small"
tm resize-window -t demo -x 90 -y 30
wait_for '^ ┌────────┐ ╒' || fail "resize: not repainted"
expect_line resize 24 "$legend"
screen_text | grep -q 'smaller than' && fail "resize: notice left on screen"
key resize b 98
finish resize

# 6b. Esc with a key right behind it in one burst (a fast typist, pasted
# text) is Esc and then the key, never an Alt combination; an escape
# sequence the terminal does not know is still one unknown key.
start burst
count=0
tm send-keys -t demo -H 1b 61
wait_for 'LAST=97 COUNT=2\b' || fail "burst: Esc a gave $(screen_text | grep -o 'LAST=[^ ]* COUNT=[0-9]*')"
key_log() { line 13 | sed -E 's/^│ //; s/ *│$//; s/ *$//'; }
[ "$(key_log)" = '3 97' ] || fail "burst: key log '$(key_log)', want '3 97'"
tm send-keys -t demo -H 1b 1b 78
wait_for 'LAST=120 COUNT=5\b' || fail "burst: Esc Esc x gave $(screen_text | grep -o 'LAST=[^ ]* COUNT=[0-9]*')"
tm send-keys -t demo -H 1b 5b 39 39 7e
wait_for 'LAST=0 COUNT=6\b' || fail "burst: an unknown sequence gave $(screen_text | grep -o 'LAST=[^ ]* COUNT=[0-9]*')"
[ "$(key_log)" = '3 97 3 3 120 0' ] || fail "burst: key log '$(key_log)'"
finish burst

# 6c. Keys typed while the terminal is too small wait, and are acted on
# once it is large enough again; the notice says so.
start smallkeys
count=0
tm resize-window -t demo -x 70 -y 20
wait_for 'smaller than 80 x 24' || fail "smallkeys: no notice when too small"
expect_line smallkeys 1 'Terminal smaller than 80 x 24: make it larger. Keys typed wait.'
tm send-keys -t demo x y
sleep 0.3
screen_text | grep -q 'LAST=' && fail "smallkeys: keys acted on while too small"
tm resize-window -t demo -x 80 -y 25
wait_for 'LAST=121 COUNT=2\b' || fail "smallkeys: waiting keys gave $(screen_text | grep -o 'LAST=[^ ]* COUNT=[0-9]*')"
[ "$(key_log)" = '120 121' ] || fail "smallkeys: key log '$(key_log)', want '120 121'"
expect_line smallkeys 3 "$boxes_top"
finish smallkeys

# 7. Too small at start: one line on standard error that says the size
# needed and how to get it, status 1.
for size in 79x25 80x23; do
  tm kill-server 2>/dev/null
  new_server "small$size"
  tm -f /dev/null new-session -d -s demo -x "${size%x*}" -y "${size#*x}" \
    "'$demo' 2>'$work/small$size.err'; echo STATUS=\$? >'$work/small$size.status'; sleep 60"
  for i in $(seq 1 200); do [ -s "$work/small$size.status" ] && break; sleep 0.05; done
  grep -q 'STATUS=1' "$work/small$size.status" 2>/dev/null || fail "small $size: status $(cat "$work/small$size.status" 2>/dev/null)"
  [ "$(wc -l <"$work/small$size.err")" -eq 1 ] &&
    grep -q "at least 80 x 24; this one is ${size%x*} x ${size#*x}: make the window larger (xterm -geometry 80x24" "$work/small$size.err" ||
    fail "small $size: message '$(cat "$work/small$size.err")'"
done

# 8. 80 x 24, the size most terminals open at: the same screen, the legend
# on the last line, the keys as at 80 x 25.
rows=24 start rows24
expect_line rows24 3 "$boxes_top"
expect_line rows24 6 "$boxes_bottom"
expect_line rows24 24 "$legend"
[ "$(screen_text | wc -l)" -eq 24 ] || fail "rows24: not 24 lines"
count=0
key rows24 F1 5; key rows24 Escape 3; key rows24 a 97
finish rows24

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all terminal checks passed"
