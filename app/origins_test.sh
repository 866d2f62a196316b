#!/usr/bin/env bash
# Thumbnails spread over a thousand origins: the run keeps a fixed set of threads, completes at a
# descriptor limit of 64, and completes when no thread at all can be made; a list whose collections
# spread their thumbnails over 200 origins keeps a fixed set of threads at -j 64.
#   origins_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder origins
fail() { sample_test_fail "$*"; }

origins=1000
addresses=()
for ((i = 0; i < origins; i++)); do addresses+=("127.0.$((2 + i / 250)).$((1 + i % 250))"); done
SAMPLE_EXTRA_ADDRESSES="${addresses[*]}" sample_server_start "$work/tree"
"$make_sample" --out "$work/tree" --base "http://127.0.0.1:$SAMPLE_PORT" --seed 3 \
  --files 3,1 --points 200 --images "$origins" --thumb 8x6 >/dev/null
id=$(cat "$work/tree/id")
# spread JSON FIRST: image i of the collection is served from origin FIRST + i.
spread() {
  python3 - "$1" "$SAMPLE_PORT" "$2" <<'PYTHON'
import json, sys
path, port, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(path) as f:
    text = f.read()
collection = json.loads(text)
for entry in collection["l"].values():
    for key, image in entry["image_map"].items():
        i = first + int(key)
        host = "127.0.%d.%d:%s" % (2 + i // 250, 1 + i % 250, port)
        image["u"] = image["u"].replace("127.0.0.1:" + port, host)
with open(path, "w") as f:
    json.dump(collection, f)
PYTHON
}
spread "$work/tree/data/$id/0.json" 0
{ echo "Downloading Vantora $id"; cat "$work/tree/summary.txt"; } >"$work/expected"

# start FOLDER [COMMAND PREFIX...]: one run into FOLDER in the background, its process in $pid.
start() {
  local folder=$1
  shift
  mkdir -p "$folder"
  # exec: $! is then the program's own process, not a shell's.
  (cd "$folder" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
    exec "$@" "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >"$work/out" 2>"$work/err") &
  pid=$!
}

# download FOLDER [COMMAND PREFIX...]: the same, waited for; its exit status is the run's.
download() {
  start "$@"
  wait "$pid"
}

expect_complete() {
  cmp -s "$work/out" "$work/expected" || fail "$1: summary differs"
  [ ! -s "$work/err" ] || fail "$1: errors reported"
  diff -r "$work/tree/data/$id/thumbs" "$2/$id/thumbs" >/dev/null || fail "$1: thumbs/ differs"
  diff -r "$work/tree/data/$id/bin" "$2/$id/bin" >/dev/null || fail "$1: bin/ differs"
}

# most_threads: the most threads the process $pid had, counted in /proc while it runs.
most_threads() {
  most=0
  while kill -0 "$pid" 2>/dev/null; do
    tasks=(/proc/"$pid"/task/*)
    if [ -e "${tasks[0]}" ] && ((${#tasks[@]} > most)); then most=${#tasks[@]}; fi
  done
}

start "$work/many"
most_threads
wait "$pid" || fail "$origins origins: exit status $?"
expect_complete "$origins origins" "$work/many"
((most <= 16)) || fail "$origins origins took $most threads"
one_most=$most

# A list of 40 collections, each with its 5 thumbnails on origins of their own, at -j 64: the
# run's threads are as many as for one collection, plus its lanes and its stop thread.
listed=40
for ((c = 0; c < listed; c++)); do
  "$make_sample" --out "$work/tree" --base "http://127.0.0.1:$SAMPLE_PORT" --seed $((10 + c)) \
    --files 2,1 --points 100 --images 5 --thumb 8x6 >/dev/null
  spread "$work/tree/data/$(cat "$work/tree/id")/0.json" $((5 * c))
  cat "$work/tree/id" >>"$work/list"
done
mkdir -p "$work/listed"
(cd "$work/listed" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  exec "$program" -i "$work/list" -j 64 thumb >"$work/out" 2>"$work/err") &
pid=$!
most_threads
wait "$pid" || fail "a list over $((5 * listed)) origins: exit status $?"
[ "$(tail -n 1 "$work/err")" = "$listed collections: $listed complete" ] ||
  fail "a list over $((5 * listed)) origins: $(tail -n 1 "$work/err")"
((most <= 24)) || fail "a list over $((5 * listed)) origins at -j 64 took $most threads"
listed_most=$most

# The same list with view: the pages' threads are a fixed set too, one page for each of the two
# batches, half the processors for their systems and as many for their chunks.
mkdir -p "$work/viewed"
(cd "$work/viewed" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  exec "$program" -i "$work/list" -j 64 thumb view >"$work/out" 2>"$work/err") &
pid=$!
most_threads
wait "$pid" || fail "a list with view: exit status $?"
[ "$(tail -n 1 "$work/err")" = "$listed collections: $listed complete" ] ||
  fail "a list with view: $(tail -n 1 "$work/err")"
[ "$(find "$work/viewed" -name index.html | wc -l)" -eq "$listed" ] || fail "a list with view: pages missing"
processors=$(getconf _NPROCESSORS_ONLN)
half=$((processors < 2 ? 1 : processors / 2))
((most <= 24 + 2 + 2 * half)) || fail "a list with view at -j 64 took $most threads"
viewed_most=$most

download "$work/few-descriptors" prlimit --nofile=64:64 || fail "at 64 descriptors: exit status $?"
expect_complete "at 64 descriptors" "$work/few-descriptors"

# No thread beyond the first: an ordinary user allowed one process. Only root can become one.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$work/no-threads"
  chown nobody "$work/no-threads"
  # A copy that nobody may run wherever the checkout is (under /root, say).
  install -m 755 "$program" "$work/vantora-download"
  program="$work/vantora-download"
  # A sanitized build's leak check needs a thread of its own at the end.
  download "$work/no-threads" env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
    prlimit --nproc=1:1 || fail "with no thread to be had: exit status $?"
  expect_complete "with no thread to be had" "$work/no-threads"
fi
echo "origins: $origins origins complete with at most $one_most threads, a list over" \
  "$((5 * listed)) origins at -j 64 with at most $listed_most ($viewed_most with view), at 64" \
  "descriptors, without threads"
