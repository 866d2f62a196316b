#!/usr/bin/env bash
# The viewer page in a real browser: Debian's Chromium driven by view_check.js (playwright-core,
# installed by scripts/install-deps test), every page opened from file:// with no server. The
# sample's page (two systems, thumbnails) draws with WebGL in the points' own colours, frames its
# cameras, answers a click on a camera, N, P, Esc and its buttons, its point size, and fits
# 800x600 and 390x844; with WebGL disabled the canvas draws it; hostile strings in collection.js
# run nothing; a collection without thumbnails, one without point clouds, one with an unreadable
# file and one of 2,000,000 points get pages that say so or draw it. No page writes to the console.
#   view_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
here=$(dirname "$0")
source "$here/../scripts/sample-server.sh"

sample_test_folder view
fail() { sample_test_fail "$*"; }
[ -d "$here/../tools/browser/node_modules/playwright-core" ] ||
  fail "playwright-core is not installed: run scripts/install-deps test"

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
run() { sample_test_run "$program" "$@"; }
sample() { "$make_sample" --out "$work/tree" --base "$base" "$@" >/dev/null && cat "$work/tree/id"; }

id=$(sample --files 3,2 --points 20000 --images 12)
run -d "$work/archive" "$id" -t view || fail "run with view: status $?"
page="$work/archive/$id/view"
# The same page twice more: drawn without WebGL, and with hostile strings in its collection.
cp -r "$work/archive/$id" "$work/flat"
cp -r "$work/archive/$id" "$work/hostile"
sed -i -e 's|"url":"http://[^"]*"|"url":"javascript:alert(1)"|g' \
  -e 's|"thumbnail":"[^"]*"|"thumbnail":"javascript:alert(2)"|g' \
  -e "s|\"identifier\":\"[^\"]*\"|\"identifier\":\"<img src=x onerror='window.hostileRan=1'>\"|" \
  "$work/hostile/view/collection.js"

bare=$(sample --seed 5 --files 2 --points 1000 --images 4)
run -d "$work/archive" "$bare" view || fail "run without thumbnails: status $?"
empty=$(sample --seed 7 --files 0 --images 2)
run -d "$work/archive" "$empty" view || fail "run of a collection without point clouds: status $?"
large=$(sample --seed 9 --files 40 --points 50000 --images 40)
run -d "$work/archive" "$large" view || fail "run of 2,000,000 points: status $?"
# What could not be read is named.
mkdir "$work/unreadable"
cp -r "$work/archive/$id" "$work/unreadable/$id"
truncate -s 50 "$work/unreadable/$id/bin/points_0_1.bin"
run -d "$work/unreadable" "$id" view && fail "a run with an unreadable file succeeded"

mkdir -p "$work/shots"
node "$here/view_check.js" sample="$page" flat="$work/flat/view" hostile="$work/hostile/view" \
  bare="$work/archive/$bare/view" empty="$work/archive/$empty/view" \
  unreadable="$work/unreadable/$id/view:$id/bin/points_0_1.bin: counts exceed file size" \
  large="$work/archive/$large/view" shots="${VIEW_SHOTS:-$work/shots}" || fail "the pages in Chromium"
echo "viewer end-to-end: all passed"
