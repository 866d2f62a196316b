#!/usr/bin/env bash
# End to end against nginx serving a sample collection: a first run stores every file exactly as
# served, a second run asks for nothing, deleted files are fetched again and only they, and a run
# killed in the middle of the point-cloud batch is completed by a plain rerun.
# Then the PLY export of the complete collection is read with Open3D.
#   end_to_end_test.sh PROGRAM MAKE_SAMPLE PRINT_POINTS
set -euo pipefail
program=$1
make_sample=$2
print_points=$3
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder e2e

fail() { sample_test_fail "$*"; }

# nginx closes each connection after 15 answers, so that every run crosses its limit.
SAMPLE_KEEPALIVE_REQUESTS=15 sample_server_start "$work/tree"
"$make_sample" --out "$work/tree" --base "http://127.0.0.1:$SAMPLE_PORT" --seed 7 \
  --files 4,3,1 --points 5000 --images 40
id=$(cat "$work/tree/id")
served="$work/tree/data/$id"
local_copy="$work/run/$id"
log="$SAMPLE_TMP/access.log"
{ echo "Downloading Vantora $id"; cat "$work/tree/summary.txt"; } > "$work/expected"

download() {
  (cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
    "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >"$work/out" 2>"$work/err")
}

expect_complete_run() {
  download || fail "$1: exit status $?"
  cmp -s "$work/out" "$work/expected" || fail "$1: summary differs"
  [ ! -s "$work/err" ] || fail "$1: errors reported"
  diff -r "$served/bin" "$local_copy/bin" >/dev/null || fail "$1: bin/ differs from what is served"
  diff -r "$served/thumbs" "$local_copy/thumbs" >/dev/null || fail "$1: thumbs/ differs"
  cmp -s "$served/0.json" "$local_copy/0.json" || fail "$1: 0.json differs"
  cmp -s "$work/tree/vantoraws/VantoraService.asmx" "$local_copy/soap.xml" || fail "$1: soap.xml differs"
  [ -z "$(find "$local_copy" -name '*.part')" ] || fail "$1: temporary files left"
}

requests_since() {
  tail -n +"$(($1 + 1))" "$log" | awk '{print $6, $7}' | tr -d '"' | sort
}

# Lines reach the access log when nginx has finished each request; wait for them.
log_lines() {
  sleep 0.2
  wc -l <"$log"
}

expect_complete_run "first run"
before=$(log_lines)
[ "$before" -eq $((2 + 8 + 40)) ] || fail "first run made $before requests"
# Without options, the requests as they always were: no User-Agent.
[ "$(grep -c '"-" [0-9]*$' "$log")" -eq "$before" ] || fail "first run sent a User-Agent"

expect_complete_run "second run"
[ "$(log_lines)" -eq "$before" ] || fail "second run made requests: $(requests_since "$before")"

rm "$local_copy/bin/points_0_1.bin" "$local_copy/bin/points_2_0.bin" "$local_copy/thumbs/00000003.jpg"
expect_complete_run "run after deleting files"
expected_requests=$(printf '%s\n' "GET /data/$id/bin/points_0_1.bin" "GET /data/$id/bin/points_2_0.bin" \
  "GET /data/$id/thumbs/00000003.jpg" | sort)
[ "$(requests_since "$before")" = "$expected_requests" ] || fail "refetched: $(requests_since "$before")"

# Point the stored descriptor at the slowed copy of the point clouds, so that the kill lands while
# the batch is under way; a descriptor edited by hand is honoured by every run.
rm -f "$local_copy"/bin/*
cp "$local_copy/soap.xml" "$work/soap.xml"
sed -i "s|/data/$id/bin/|/slow/data/$id/bin/|" "$local_copy/soap.xml"
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  exec "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >/dev/null 2>&1) &
victim=$!
for i in $(seq 1 1000); do
  [ -z "$(find "$local_copy/bin" -name '*.bin')" ] || break
  sleep 0.01
done
kill -KILL "$victim"
wait "$victim" 2>/dev/null || true
stored=$(find "$local_copy/bin" -name '*.bin' | wc -l)
[ "$stored" -ge 1 ] && [ "$stored" -lt 8 ] || fail "kill did not land in the batch ($stored files stored)"
cp "$work/soap.xml" "$local_copy/soap.xml"
expect_complete_run "rerun after SIGKILL"

# Every file that exists under its final name is whole: the same bytes as served.
expect_only_whole_files() {
  local f
  for f in "$local_copy"/bin/* "$local_copy"/thumbs/*; do
    [ -e "$f" ] || continue
    case $f in *.part) continue ;; esac
    cmp -s "$f" "$served/${f#"$local_copy"/}" || fail "$1: $f is not whole"
  done
  [ ! -e "$local_copy/0.json" ] || cmp -s "$local_copy/0.json" "$served/0.json" || fail "$1: 0.json"
  [ ! -e "$local_copy/soap.xml" ] ||
    cmp -s "$local_copy/soap.xml" "$work/tree/vantoraws/VantoraService.asmx" || fail "$1: soap.xml"
}

# Twenty runs killed at random moments, each after losing some of the files (now and then all),
# then one clean run.
for round in $(seq 1 20); do
  if [ $((RANDOM % 3)) -eq 0 ]; then
    rm -rf "$local_copy"
  elif [ -d "$local_copy" ]; then
    find "$local_copy" -type f | shuf -n 10 | xargs -r rm -f
  fi
  (cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
    exec "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >/dev/null 2>&1) &
  victim=$!
  sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
  kill -KILL "$victim" 2>/dev/null || true
  wait "$victim" 2>/dev/null || true
  expect_only_whole_files "kill $round"
done
expect_complete_run "clean run after 20 kills"

# On a terminal, a progress line for the files; in a pipe (every run above) nothing of it.
rm -f "$local_copy"/bin/* "$local_copy"/thumbs/*
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  script -qec "$program http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id thumb" /dev/null >"$work/tty") ||
  fail "run on a terminal"
grep -q "points 8/8  thumbs 40/40  100%  920 KB" "$work/tty" ||
  fail "no progress line for the point clouds and thumbnails: $(cat -v "$work/tty")"
expect_complete_run "run after the terminal run"

# The export: written from what is on disk, without a single request.
before=$(log_lines)
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" ply thumb >"$work/out" 2>"$work/err") ||
  fail "run with ply"
cmp -s "$work/out" "$work/expected" || fail "run with ply: summary differs"
[ "$(log_lines)" -eq "$before" ] || fail "run with ply made requests"
for cs in 0 1 2; do
  cameras=$(sed -n "s/^\[$cs\]: \([0-9]*\) cameras.*/\1/p" "$work/tree/summary.txt")
  (cd "$work/run" && "$print_points" "$id" "$cs") >"$work/points-$cs.txt"
  /usr/bin/python3 "$(dirname "$0")/ply_open3d_check.py" "$local_copy/ply/points_$cs.ply" \
    "$work/points-$cs.txt" "$local_copy/ply/cameras_$cs.ply" "$cameras" || fail "Open3D reading ply $cs"
done
# Links planted where the old temporary names were, aimed at a file outside the collection: no
# run writes through them, and every file still arrives whole under its own name.
echo "precious" >"$work/victim"
planted=("soap.xml" "0.json" "bin/points_0_0.bin" "thumbs/00000001.jpg" "ply/points_0.ply")
for name in "${planted[@]}"; do
  rm -f "$local_copy/$name"
  ln -s "$work/victim" "$local_copy/$name.part"
done
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb ply >"$work/out" 2>"$work/err") ||
  fail "run beside planted links"
[ "$(cat "$work/victim")" = "precious" ] || fail "a planted link was written through"
for name in "${planted[@]}"; do
  [ -f "$local_copy/$name" ] && [ ! -L "$local_copy/$name" ] || fail "$name is not a plain file"
  rm "$local_copy/$name.part"
done
expect_complete_run "run after the planted links"

# Two runs at once: while one fetches (slowly, from the slowed copy), a second one for the same
# folder ends at once and touches nothing; the first completes with every file whole.
rm -f "$local_copy/bin/points_0_1.bin" "$local_copy/bin/points_1_1.bin"
sed -i "s|/data/$id/bin/|/slow/data/$id/bin/|" "$local_copy/soap.xml"
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  exec "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >"$work/first" 2>&1) &
first=$!
for i in $(seq 1 1000); do
  [ -z "$(find "$local_copy/bin" -name '*.part')" ] || break
  sleep 0.01
done
[ -n "$(find "$local_copy/bin" -name '*.part')" ] || fail "the first run did not start fetching"
second_status=0
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  "$program" "http://127.0.0.1:$SAMPLE_PORT/view.aspx?cid=$id" thumb >"$work/out" 2>"$work/err") ||
  second_status=$?
[ "$second_status" -eq 1 ] || fail "second run at once: exit status $second_status"
[ "$(cat "$work/err")" = "$id: another run is downloading this collection" ] ||
  fail "second run at once said: $(cat "$work/err")"
wait "$first" || fail "first run failed beside the second: $(cat "$work/first")"
cp "$work/soap.xml" "$local_copy/soap.xml"
expect_complete_run "run after two at once"

echo "end to end: all checks passed"
