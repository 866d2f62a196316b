#!/usr/bin/env bash
# End to end against nginx: a run with an option writes SHA256SUMS and manifest.json that
# sha256sum -c accepts inside the folder; a run after one with nothing changed writes the same
# manifest but for its time; --check, asking nothing of the server, finds a changed byte, a removed file
# and a truncated point-cloud file, and calls the untouched folder intact; the run of one URL
# without options writes no manifest, and --check then reads the folder with the readers alone.
#   manifest_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder manifest
fail() { sample_test_fail "$*" "$SAMPLE_TMP/access.log"; }

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
"$make_sample" --out "$work/tree" --base "$base" --files 3,2 --points 3000 --images 8 >/dev/null
id=$(cat "$work/tree/id")
run() { sample_test_run "$program" "$@"; }
folder="$work/archive/$id"

run -d "$work/archive" "$id" -t --ply || fail "first run: status $?"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) >"$work/sums" 2>&1 || fail "sha256sum -c: $(cat "$work/sums")"
# Every stored file is listed with its digest, and nothing else: the sums of all files but the
# manifest's own two equal SHA256SUMS.
(cd "$folder" && find . -type f ! -name SHA256SUMS ! -name manifest.json -printf '%P\n' |
  LC_ALL=C sort | xargs sha256sum) >"$work/all-sums"
cmp -s "$work/all-sums" "$folder/SHA256SUMS" || fail "SHA256SUMS lists other files than the folder holds"
python3 - "$folder/manifest.json" "$id" "$base" <<'PY' || fail "manifest.json"
import json, sys
m = json.load(open(sys.argv[1]))
assert m["program"] == "vantora-download" and m["identifier"] == sys.argv[2], m
assert m["jsonUrl"] == sys.argv[3] + "/data/" + sys.argv[2] + "/0.json", m["jsonUrl"]
assert m["counts"]["images"] == 8 and m["counts"]["coordinateSystems"] == 2, m["counts"]
assert [s["pointCloudFiles"] for s in m["counts"]["systems"]] == [3, 2], m["counts"]
assert all("sha256" in f for f in m["files"]) and len(m["files"]) == 2 + 5 + 8 + 4, len(m["files"])
assert m["ended"].endswith("Z") and m["ended"][4] == "-", m["ended"]
PY

# The PLY export is written again by every run that asks for it; these runs do not, and find the
# export an earlier run wrote.
run -d "$work/archive" "$id" -t || fail "second run: status $?"
cp "$folder/manifest.json" "$work/first.json"
requests=$(wc -l <"$SAMPLE_TMP/access.log")
sleep 1.1  # a different second for "ended"
run -d "$work/archive" "$id" -t || fail "third run: status $?"
[ "$(wc -l <"$SAMPLE_TMP/access.log")" -eq "$requests" ] || fail "third run asked for something"
diff <(grep -v '"ended"' "$work/first.json") <(grep -v '"ended"' "$folder/manifest.json") >&2 ||
  fail "third manifest differs"
! cmp -s "$work/first.json" "$folder/manifest.json" || fail "third manifest kept the old time"

requests=$(wc -l <"$SAMPLE_TMP/access.log")
cp -r "$work/archive" "$work/intact"
check() { (cd "$1" && exec "$program" --check "${@:2}" >"$work/out" 2>"$work/err"); }
check "$work/intact" "$id" || fail "check of the untouched folder: status $?"
[ "$(cat "$work/out")" = "$id: 19 files, all intact" ] || fail "check of the untouched folder"
[ ! -s "$work/err" ] || fail "check of the untouched folder said something"

printf 'X' | dd of="$folder/thumbs/00000002.jpg" bs=1 seek=100 conv=notrunc status=none
rm "$folder/thumbs/00000005.jpg"
truncate -s 100 "$folder/bin/points_1_0.bin"
status=0
check "$work/archive" -d . "$id" "$base/view.aspx?cid=00000000-0000-0000-0000-000000000000" || status=$?
[ "$status" -eq 1 ] || fail "check of the damaged folder: status $status"
printf '%s\n' "$id/bin/points_1_0.bin: changed since it was stored" \
  "$id/thumbs/00000002.jpg: changed since it was stored" "$id/thumbs/00000005.jpg: missing" \
  "00000000-0000-0000-0000-000000000000: no such folder" \
  "2 collections: 0 intact, 2 with problems" >"$work/expected"
diff "$work/expected" "$work/err" >&2 || fail "check of the damaged folder: problems"
printf '%s\n' "$id: 3 problems" "00000000-0000-0000-0000-000000000000: 1 problem" >"$work/expected"
diff "$work/expected" "$work/out" >&2 || fail "check of the damaged folder: summaries"

sleep 0.2
[ "$(wc -l <"$SAMPLE_TMP/access.log")" -eq "$requests" ] || fail "a check asked for something"

# The run of one URL without options writes what it always has: no manifest.
mkdir "$work/plain"
(cd "$work/plain" && run "$base/view.aspx?cid=$id") || fail "plain run: status $?"
[ ! -e "$work/plain/$id/manifest.json" ] && [ ! -e "$work/plain/$id/SHA256SUMS" ] ||
  fail "the plain run wrote a manifest"
check "$work/plain" "$id" || fail "check without a manifest: status $?"
printf '%s\n' "$id: no manifest: checked by the readers alone" "$id: 7 files, all intact" >"$work/expected"
diff "$work/expected" "$work/out" >&2 || fail "check without a manifest"
echo "manifest end-to-end: all passed"
