#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The standings page as a browser shows it: logstat --html on a fixture log,
# opened in headless Chromium; the screenshot is not blank and the page's
# three charts are SVG elements of the rendered document.
set -euo pipefail
bin=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

browser=$(command -v chromium || true)
[ -n "$browser" ] || fail "chromium is missing (scripts/deps.sh --tests installs it)"
command -v identify >/dev/null || fail "ImageMagick's identify is missing (scripts/deps.sh --tests installs it)"

cd "$work"
cp "$top/share/qlog/cty.dat" cty.dat
QLOG_CTY= "$bin/logadif" import "$top/tests/fixtures/logstat/log.adi" >/dev/null 2>&1 || fail "import"
QLOG_CTY= "$bin/logstat" --html page.html >/dev/null 2>&1 || fail "logstat --html"

# Chromium's flags for a closed network; as root it needs --no-sandbox.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
timeout 120 "$browser" "${flags[@]}" --window-size=1000,2600 --screenshot="$work/shot.png" \
  "file://$work/page.html" >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log"; fail "chromium screenshot"; }
[ -s shot.png ] || fail "no screenshot"
deviation=$(identify -format '%[fx:standard_deviation]' shot.png)
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || fail "the screenshot is blank (deviation $deviation)"

timeout 120 "$browser" "${flags[@]}" --dump-dom "file://$work/page.html" >dom.html 2>"$work/chromium.log" \
  || { cat "$work/chromium.log"; fail "chromium --dump-dom"; }
for id in years bands fields; do
  grep -q "<svg id=\"$id\"" dom.html || fail "no SVG chart $id in the rendered page"
done
[ "$(grep -o '<rect' dom.html | wc -l)" -gt 324 ] || fail "the charts have no bars or fields"
grep -q "United States of America" dom.html || fail "no entity table"
echo "logstat page: screenshot deviation $deviation, three SVG charts"
