#!/usr/bin/env bash
# The GNU parallel example on this machine: three local jobs write three shards of a list of six
# collections served by nginx into one folder, and the check of the whole list that ends it finds
# every collection intact, once; nginx saw each collection fetched once, none twice.
#   parallel_shards_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/sample-server.sh"

sample_test_folder parallel
sample_server_start "$work/tree"
log="$SAMPLE_TMP/access.log"
fail() { sample_test_fail "$*" "$log"; }
base="http://127.0.0.1:$SAMPLE_PORT"
ids=()
for seed in 1 2 3 4 5 6; do
  "$make_sample" --out "$work/tree" --base "$base" --seed "$seed" --files 2,1 --points 500 \
    --images 3 >/dev/null
  ids+=("$(cat "$work/tree/id")")
done
printf '%s\n' "${ids[@]}" >"$work/list"

(cd "$work/run" && VANTORA_DOWNLOAD=$program sample_test_run "$here/parallel-shards.sh" \
  "$work/list" "$work/archive" 3 thumb) || fail "the example: status $?"
# Three jobs ran, each tagged with its shard (a shard may hold no collection: it says so).
for k in 1 2 3; do
  grep -q "^$k	" "$work/err" || fail "no line of shard $k"
done
for id in "${ids[@]}"; do
  [ "$(grep -c "^$id: [0-9]* files, all intact$" "$work/out")" -eq 1 ] || fail "$id: not intact once"
  [ "$(grep -c "GET /data/$id/0.json " "$log")" -eq 1 ] || fail "$id: not fetched exactly once"
done
grep -qx "6 collections: 6 intact, 0 with problems" "$work/err" || fail "the check's tally"
[ "$(ls "$work/archive" | wc -l)" -eq 6 ] || fail "not six folders in the archive"
echo "GNU parallel over shards: all passed"
