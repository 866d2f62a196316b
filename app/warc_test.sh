#!/usr/bin/env bash
# End to end against nginx, read back by warcio: --warc records every exchange of the sample run
# with thumb (the descriptor call byte for byte as its connection carried it, a gzip-coded
# thumbnail as coded) and the manifest, each record a gzip member of its own; a run over what is
# all there records no exchange; a run cut by SIGINT, alone or over a list, leaves a file that
# reads to its last record; through Squid the requests are recorded as the origin saw them.
#   warc_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$(realpath "$1")
make_sample=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/sample-server.sh"
source "$here/../scripts/proxy-server.sh"

sample_test_folder warc
trap 'proxy_server_stop; [ -z "${RELAY_PID:-}" ] || kill "$RELAY_PID"; sample_server_stop; rm -rf "$work"' EXIT
fail() { sample_test_fail "$*" "$SAMPLE_TMP/access.log"; }
check() { node "$here/warc_sample_check.js" "$@" >"$work/check" 2>&1 || fail "$(cat "$work/check")"; }
# The members one by one, as warc/warc_check.js reads any archive: each gunzips alone to its
# record, and together they make up the file.
members() {
  printf '{"files": ["%s"], "records": null}' "$(basename "$1")" >"$(dirname "$1")/expected.json"
  (cd "$(dirname "$1")" && node "$here/../warc/warc_check.js" expected.json) >"$work/check" 2>&1 ||
    fail "$1: $(cat "$work/check")"
}

sample_server_start "$work/tree"
RELAY_PROGRAM="$(dirname "$program")/delay-relay"
mkdir "$work/wire"
relay_start "$SAMPLE_PORT" 0 --record "$work/wire" || fail "no relay"
base="http://127.0.0.1:$RELAY_PORT"
"$make_sample" --out "$work/tree" --base "$base" --files 3,2 --points 3000 --images 8 >/dev/null
id=$(cat "$work/tree/id")
thumb="$work/tree/data/$id/thumbs/00000003.jpg"
gzip -kn9 "$thumb"
url="$base/view.aspx?cid=$id"
run() { (cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$RELAY_PORT" \
  VANTORA_HOST="127.0.0.1:$RELAY_PORT" exec "$@" >"$work/out" 2>"$work/err"); }

run "$program" --warc "$work/sample" "$url" thumb || fail "the sample run ended with $?"
# The relay has written down every connection once each has ended both ways.
for _ in $(seq 1 100); do
  [ "$(wc -l <"$work/wire/ends")" -lt $((2 * $(ls "$work/wire" | grep -c '\.up$'))) ] || break
  sleep 0.05
done
check "$work/sample.warc.gz" "$work/run/$id" --coded "$thumb.gz" --wire "$work/wire"
[ "$(cat "$work/check")" = "32 records" ] || fail "the sample run's records: $(cat "$work/check")"
members "$work/sample.warc.gz"
cmp -s "$work/run/$id/thumbs/00000003.jpg" "$thumb" || fail "the coded thumbnail not stored decoded"

# Again over the stored folder, from its parent: the WARC is named from where the program started,
# not from -d, and holds no exchange, since nothing is fetched.
(cd "$work" && VANTORA_CONNECT_HOST="127.0.0.1:$RELAY_PORT" VANTORA_HOST="127.0.0.1:$RELAY_PORT" \
  "$program" --warc again.warc.gz -d run "$id" thumb >"$work/out" 2>"$work/err") ||
  fail "the run over the stored folder ended with $?"
members "$work/again.warc.gz"
[ "$(cat "$work/check")" = "2 records" ] || fail "the run over the stored folder: $(cat "$work/check")"

# Cut by SIGINT once the first point-cloud file is stored, from the slowed tree: alone, and over
# a list.
served=("$work/tree/vantoraws/"* "$work/tree/data/$id/0.json")
sed -i "s|$base/|http://127.0.0.1:$SAMPLE_PORT/slow/|g" "${served[@]}"
printf '%s\n' "$id" >"$work/list"
for form in alone list; do
  rm -rf "$work/run/$id" "$work/cut"*
  words=("$url" thumb)
  [ "$form" = alone ] || words=(-i "$work/list" thumb)
  (cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" \
    VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" exec "$program" --warc "$work/cut" "${words[@]}" \
    >"$work/out" 2>"$work/err") &
  pid=$!
  for _ in $(seq 1 600); do
    [ ! -e "$work/run/$id/bin/points_0_0.bin" ] || break
    sleep 0.05
  done
  kill -INT "$pid" || fail "$form: the run ended before it was cut"
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 130 ] || fail "$form: the cut run ended with $status"
  [ "$(ls "$work" | grep -c '^cut')" -eq 1 ] || fail "$form: not one WARC file: $(ls "$work")"
  members "$work/cut.warc.gz"
  records=$(sed 's/ records//' "$work/check")
  [ "$records" -ge 5 ] && [ $((records % 2)) -eq 1 ] || fail "$form: the cut file: $records records"
done

# Through Squid the requests are recorded in origin form, without the proxy's authorization.
proxy_server_start || fail "squid did not start"
sed -i "s|/slow/|/|g" "${served[@]}"
rm -rf "$work/run/$id"
(cd "$work/run" && VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  http_proxy="http://user:secret@127.0.0.1:$PROXY_PORT" exec "$program" --warc "$work/proxied" \
  "$id" thumb >"$work/out" 2>"$work/err") || fail "the run through squid ended with $?"
check "$work/proxied.warc.gz" "$work/run/$id" --coded "$thumb.gz" --origin-form
for _ in $(seq 1 100); do  # Squid writes its log a moment after the answer
  ! awk '$6 == "GET" {print $7}' "$PROXY_TMP/access.log" 2>/dev/null |
    grep -qxF "http://127.0.0.1:$SAMPLE_PORT/data/$id/thumbs/00000003.jpg" || break
  sleep 0.05
done
awk '$6 == "GET" {print $7}' "$PROXY_TMP/access.log" |
  grep -qxF "http://127.0.0.1:$SAMPLE_PORT/data/$id/thumbs/00000003.jpg" ||
  fail "the thumbnails did not go through squid"
