#!/usr/bin/env bash
# The viewer page in a real browser: the sample's page, opened headless in Debian's Chromium from
# file:// with no server, logs nothing to the console, draws its points (a share of the canvas in
# the points' own colours), draws another picture for another coordinate system, and shows a
# camera's thumbnail when the fragment chooses it; a folder with an unreadable point-cloud file
# and a collection without point clouds get pages that say so.
#   view_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
here=$(dirname "$0")
source "$here/../scripts/sample-server.sh"

sample_test_folder view
fail() { sample_test_fail "$*" "$work/console"; }

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
"$make_sample" --out "$work/tree" --base "$base" --files 3,2 --points 20000 --images 12 >/dev/null
id=$(cat "$work/tree/id")
run() { sample_test_run "$program" "$@"; }
run -d "$work/archive" "$id" -t view || fail "run with view: status $?"
page="$work/archive/$id/view"
# Nothing of the page comes from the server: it is opened from file://, and what it loads
# stands beside it.

# A profile of its own each time: nothing carries over from one load to the next.
chrome() {
  local profile
  profile=$(mktemp -d "$work/profile-XXXXXX")
  chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$profile" \
    --enable-logging=stderr --v=0 --virtual-time-budget=10000 --window-size=1000,700 "$@" \
    2>"$work/chromium.log"
  # Chromium's own complaints (no D-Bus, no GPU) are not the page's.
  grep -a "CONSOLE" "$work/chromium.log" >>"$work/console" || true
}
: >"$work/console"
chrome --screenshot="$work/cs0.png" "file://$page/index.html" >/dev/null
chrome --screenshot="$work/cs1.png" "file://$page/index.html#cs=1" >/dev/null
chrome --dump-dom "file://$page/index.html#cs=1&camera=3" >"$work/dom"
[ ! -s "$work/console" ] || fail "the page wrote to the console"
[ -s "$work/cs0.png" ] && [ -s "$work/cs1.png" ] || fail "no screenshots"

share=$(python3 "$here/view_check.py" colours "$work/cs0.png" "$page/points_0.js")
python3 -c "import sys; sys.exit(float('$share') < 0.02)" || fail "blank canvas: $share in the points' colours"
share=$(python3 "$here/view_check.py" colours "$work/cs1.png" "$page/points_1.js")
python3 -c "import sys; sys.exit(float('$share') < 0.02)" || fail "blank canvas for #cs=1: $share"
changed=$(python3 "$here/view_check.py" differ "$work/cs0.png" "$work/cs1.png")
python3 -c "import sys; sys.exit(float('$changed') < 0.05)" || fail "#cs=1 looks as #cs=0: $changed differ"
python3 "$here/view_check.py" thumbnail "$work/dom" "$page/collection.js" 1 3 >/dev/null ||
  fail "#cs=1&camera=3 shows no thumbnail"
grep -q "12 images, 2 coordinate systems, 100,000 points" "$work/dom" ||
  fail "the page does not name the counts"
# An image URL that is no web address is shown, never made a link.
cp "$page/collection.js" "$work/collection.js"
sed -i 's|"url":"http://[^"]*"|"url":"javascript:alert(1)"|g' "$page/collection.js"
chrome --dump-dom "file://$page/index.html#cs=1&camera=3" >"$work/dom"
grep -q "javascript:alert(1)" "$work/dom" || fail "the image URL is not shown"
! grep -q 'href="javascript' "$work/dom" || fail "a script URL became a link"
cp "$work/collection.js" "$page/collection.js"

# What could not be read is named; a collection without point clouds says so.
truncate -s 50 "$work/archive/$id/bin/points_0_1.bin"
run -d "$work/archive" "$id" view && fail "a run with an unreadable file succeeded"
chrome --dump-dom "file://$page/index.html" >"$work/dom"
grep -q "$id/bin/points_0_1.bin: counts exceed file size" "$work/dom" ||
  fail "the unreadable file is not named"
"$make_sample" --out "$work/tree" --base "$base" --seed 7 --files 0 --images 2 >/dev/null
empty=$(cat "$work/tree/id")
run -d "$work/archive" "$empty" view || fail "run of a collection without point clouds: status $?"
chrome --dump-dom "file://$work/archive/$empty/view/index.html" >"$work/dom"
grep -q "This collection has no point clouds." "$work/dom" || fail "no word of the missing points"
[ ! -s "$work/console" ] || fail "the page wrote to the console"
echo "viewer end-to-end: all passed"
