#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package of this build: made with cpack, lintian-clean at
# --pedantic (an error or a warning fails), its contents and its
# dependencies listed, unpacked into a temporary root, every man page found,
# the user unit verified, and the installed logbook started there in tmux at
# 80 x 24 and at 80 x 25: the main menu, its F1 help from the installed help
# texts, the log book chained to from LOGDIR and back, and Esc out through
# the installed sysmenu.
set -euo pipefail
bin=$(cd "$1" && pwd)
build=$(dirname "$bin")
top=$(cd "$(dirname "$0")/.." && pwd)
if grep -q '^QLOG_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "a sanitizer build is not packaged"
  exit 77
fi
work=$(mktemp -d)
sock=qlog-package-$$
T() { tmux -L "$sock" "$@"; }
cleanup() {
  for rows in 24 25; do tmux -L "qlog-package-$$-$rows" kill-server 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  T capture-pane -p -t main >&2 2>/dev/null || true
  exit 1
}
wait_for() {
  local text=$1
  for ((i = 0; i < 300; i++)); do
    T capture-pane -p -t main 2>/dev/null | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $text"
}
esc() { sleep 0.2; T send-keys -t main Escape; sleep 0.2; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >cpack.log 2>&1) || {
  cat "$work/cpack.log" >&2
  fail "cpack"
}
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents"
# Only the commands a person types are on PATH; the menu's programs are in
# lib/qsolog.
commands=(logbook dbstop logcopy logadif logstat)
started=(logmenu logedit listrep fullrep sysmenu install-help.sh)
for f in "${commands[@]}"; do
  grep -qE "^-rwxr-xr-x .* \./usr/bin/$f$" "$work/contents" || fail "no command usr/bin/$f"
done
for f in "${started[@]}"; do
  grep -qE "^-rwxr-xr-x .* \./usr/lib/qsolog/$f$" "$work/contents" || fail "no program usr/lib/qsolog/$f"
done
for f in "${started[@]}"; do
  if grep -qE " \./usr/bin/$f$" "$work/contents"; then fail "usr/bin/$f is on PATH"; fi
done
# Every command on PATH has its man page.
for f in $(sed -nE 's|.* \./usr/bin/([^/]+)$|\1|p' "$work/contents"); do
  grep -q " \./usr/share/man/man1/$f.1.gz$" "$work/contents" || fail "usr/bin/$f has no man page"
done
for f in share/qlog/help/logmenu.hlp share/qlog/help/logedit.hlp share/qlog/help/listrep.hlp \
         share/qlog/help/fullrep.hlp share/doc/qsolog/copyright share/doc/qsolog/changelog.gz \
         share/doc/qsolog/NEWS.Debian.gz share/doc/qsolog/README.md lib/systemd/user/qlog-listen.service \
         share/qlog/cty.dat share/qlog/cty.dat.source; do
  grep -q " \./usr/$f$" "$work/contents" || fail "no usr/$f"
done
for doc in "$top"/docs/*.md; do
  grep -q " \./usr/share/doc/qsolog/$(basename "$doc")$" "$work/contents" || fail "no doc $(basename "$doc")"
done
if grep -E '^-[^ ]*x[^ ]* .* \./usr/share/' "$work/contents"; then fail "executables under usr/share"; fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for page in "$top"/docs/man/*.1; do
  grep -q " \./usr/share/man/man1/$(basename "$page").gz$" "$work/contents" || fail "no man page $(basename "$page")"
  grep -q "^\.TH .* \"qsolog $version\"" "$page" || fail "$(basename "$page") is not of version $version"
done
dpkg-deb -f "$deb" Depends Recommends Suggests Maintainer | tee "$work/fields"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libncursesw6 libsqlite3-0 libpq5 libexpat1; do
  [[ ", $depends" == *", $d (>= "* ]] || fail "$d is not a versioned dependency"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "libhamlib-utils" ] || fail "Recommends"
[ "$(dpkg-deb -f "$deb" Suggests)" = "cups-bsd | lpr, postgresql" ] || fail "Suggests"
zcat "$(dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./usr/share/doc/qsolog/NEWS.Debian.gz >"$work/NEWS.gz"; echo "$work/NEWS.gz")" |
  grep -q "cannot open a converted log" || fail "NEWS names no one-way conversion"

# lintian as a Debian developer runs it: no error, no warning.
command -v lintian >/dev/null || fail "no lintian (scripts/deps.sh --tests installs it)"
lintian --pedantic -I --no-tag-display-limit "$deb" 2>/dev/null | tee "$work/lintian" || true
if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian: errors or warnings"; fi

# The installed tree, started by its launcher with nothing of the build on
# PATH and no log folder named.
dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr
[ "$("$root/bin/logbook" --version)" = "logbook $version" ] || fail "logbook --version"
"$root/bin/dbstop" --help | grep -q "^Usage: dbstop" || fail "dbstop --help"
for page in "$top"/docs/man/*.1; do
  MANPATH=$root/share/man man -w "$(basename "$page" .1)" >/dev/null 2>&1 || fail "man finds no $(basename "$page")"
done
# The user unit, as systemd reads it (where systemd is there to ask).
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/unitbin"
  ln -s "$root/bin/logadif" "$work/unitbin/logadif"
  sed "s|^ExecStart=logadif|ExecStart=$work/unitbin/logadif|" "$root/lib/systemd/user/qlog-listen.service" >"$work/qlog-listen.service"
  # It says a line it cannot parse and still exits 0: anything said fails.
  said=$(systemd-analyze verify --man=no "$work/qlog-listen.service" 2>&1) || fail "systemd-analyze verify: $said"
  [ -z "$said" ] || fail "systemd-analyze verify: $said"
fi

# The settings: a user's file under a clean environment, a bad line said
# with its file and line, a password shown as ****.
mkdir -p "$work/home/.config/qlog"
printf 'QLOG_RIG=localhost:4532\nQLOG_BOGUS=1\nQLOG_SERVER=host=h password=secret\n' >"$work/home/.config/qlog/qlog.conf"
chmod 600 "$work/home/.config/qlog/qlog.conf"
env -i HOME="$work/home" PATH=/usr/bin:/bin QLOG_AUTOTIME=utc "$root/bin/logbook" --settings \
  >"$work/settings.out" 2>"$work/settings.err" || fail "logbook --settings"
cat "$work/settings.out" "$work/settings.err"
grep -qx "QLOG_RIG=localhost:4532  # from $work/home/.config/qlog/qlog.conf:1" "$work/settings.out" || fail "settings: QLOG_RIG"
grep -qx "QLOG_AUTOTIME=utc  # from the environment" "$work/settings.out" || fail "settings: QLOG_AUTOTIME"
grep -q "password=\*\*\*\*" "$work/settings.out" && ! grep -q secret "$work/settings.out" || fail "settings: the password shown"
grep -q "qlog.conf:2: QLOG_BOGUS is not a setting" "$work/settings.err" || fail "settings: the bad line not said"
rm -r "$work/home"
for rows in 24 25; do
  # A tmux server for each size, so that none waits for the last to go.
  sock=qlog-package-$$-$rows
  T new-session -d -s main -x 80 -y $rows \
    "cd '$work' && env -u LOGDIR -u XDG_DATA_HOME HOME='$work/home' PATH=/usr/bin:/bin '$root/bin/logbook'; echo \"ENDED \$?\"; sleep 600"
  wait_for "Invoke"
  for entry in "Log book" "Quick Report" "Full Report" "EXIT"; do wait_for "$entry"; done
  logdir=$work/home/.local/share/qlog
  cmp -s "$logdir/logmenu.hlp" "$root/share/qlog/help/logmenu.hlp" || fail "no installed help texts in $logdir"
  first=$(grep -m1 -v '^ *$' "$top/share/help/logmenu/01.txt" | sed 's/^ *//; s/ *$//')
  T send-keys -t main F1
  wait_for "$first"
  esc
  T send-keys -t main Enter
  wait_for "Contact #:"
  # The bottom line: the legend, covered by a message until Enter, then
  # the legend again.
  T send-keys -t main a
  wait_for "Tab Back"
  legend=$(T capture-pane -p -t main | sed -n 24p)
  [[ $legend == *"Tab Back"* ]] || fail "80 x $rows: no legend on line 24: $legend"
  T send-keys -t main -l "99/99/99"
  T send-keys -t main Enter
  wait_for "CR to Continue"
  [[ $(T capture-pane -p -t main | sed -n 24p) == *"Month-Day-Year"*"CR to Continue"* ]] ||
    fail "80 x $rows: the message is not on line 24"
  T send-keys -t main Enter
  for ((i = 0; i < 300; i++)); do
    [ "$(T capture-pane -p -t main | sed -n 24p)" = "$legend" ] && break
    sleep 0.1
  done
  [ "$(T capture-pane -p -t main | sed -n 24p)" = "$legend" ] || fail "80 x $rows: the legend did not come back"
  esc
  wait_for "Inquire"
  esc
  wait_for "Invoke"
  esc
  wait_for "ENDED 0"
  [ "$(T capture-pane -p -t main | wc -l)" -eq "$rows" ] || fail "not $rows lines"
  [ -f "$logdir/QLOG.DAT" ] || fail "the log book made no log in $logdir"
  echo "80 x $rows: PASS"
done
echo "PASS"
