#!/usr/bin/env bash
# End to end against nginx: a list of many collections run with more jobs than a low open-files
# limit carries. The run says once that it lowered -j, and every collection is complete.
#   open_files_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder open-files
fail() { sample_test_fail "$*" "$SAMPLE_TMP/error.log"; }

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
count=60
for seed in $(seq 1 "$count"); do
  "$make_sample" --out "$work/tree" --base "$base" --seed "$seed" --files 2,1 --points 20 \
    --images 3 >/dev/null
  echo "$base/view.aspx?cid=$(cat "$work/tree/id")" >>"$work/list"
done

# limit JOBS LOWERED: a run of the list in a fresh folder with `ulimit -n LIMIT`.
limit() {
  rm -rf "$work/archive"
  (ulimit -n "$1" && sample_test_run "$program" -q -t -j "$2" -d "$work/archive" -i "$work/list") ||
    fail "ulimit -n $1, -j $2: status $?"
  [ "$(wc -l <"$work/err")" -eq 2 ] || fail "ulimit -n $1, -j $2: other lines"
  [ "$(head -n 1 "$work/err")" = "-j $2 lowered to $3 for $1 open files (ulimit -n)" ] ||
    fail "ulimit -n $1, -j $2: no line that -j was lowered to $3"
  [ "$(tail -n 1 "$work/err")" = "$count collections: $count complete" ] ||
    fail "ulimit -n $1, -j $2: not all complete"
  [ "$(find "$work/archive" -path '*/bin/*.bin' | wc -l)" -eq $((count * 3)) ] ||
    fail "ulimit -n $1, -j $2: point-cloud files missing"
}
limit 64 16 1
limit 128 32 4
limit 256 64 12
