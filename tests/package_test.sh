#!/usr/bin/env bash
# The Debian package of this build: made with cpack, its contents and its
# dependencies listed, unpacked into a temporary root, and the installed
# logbook started there in tmux: the main menu, its F1 help from the
# installed help texts, the log book chained to from LOGDIR and back, and Esc
# out through the installed sysmenu.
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
  T kill-server 2>/dev/null || true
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
for f in logbook logmenu logedit listrep fullrep dbstop logcopy logadif logstat sysmenu; do
  grep -qE "^-rwxr-xr-x .* \./usr/bin/$f$" "$work/contents" || fail "no program usr/bin/$f"
done
for f in share/qlog/install-help.sh share/qlog/help/logmenu.hlp share/qlog/help/logedit.hlp \
         share/qlog/help/listrep.hlp share/qlog/help/fullrep.hlp share/qlog/cty.dat share/qlog/cty.dat.source; do
  grep -q " \./usr/$f$" "$work/contents" || fail "no usr/$f"
done
if grep -E '^-[^ ]*x[^ ]* .* \./usr/share/' "$work/contents"; then fail "executables under usr/share"; fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for page in "$top"/docs/man/*.1; do
  grep -q " \./usr/share/man/man1/$(basename "$page").gz$" "$work/contents" || fail "no man page $(basename "$page")"
  grep -q "^\.TH .* \"qsolog $version\"" "$page" || fail "$(basename "$page") is not of version $version"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libncursesw6 libsqlite3-0 libpq5; do
  [[ ", $depends," == *", $d,"* ]] || fail "$d is not a dependency"
done

# The installed tree, started by its launcher with nothing of the build on
# PATH and no log folder named.
dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr
[ "$("$root/bin/logbook" --version)" = "logbook $version" ] || fail "logbook --version"
"$root/bin/dbstop" --help | grep -q "^Usage: dbstop" || fail "dbstop --help"
T new-session -d -s main -x 80 -y 25 \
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
esc
wait_for "Invoke"
esc
wait_for "ENDED 0"
[ -f "$logdir/QLOG.DAT" ] || fail "the log book made no log in $logdir"
echo "PASS"
