#!/usr/bin/env bash
# End to end against nginx serving several collections: one list into -d DIR stores each whole,
# over at most two connections; a second run asks for nothing; shards of the list fetch each
# collection exactly once; a run stopped by SIGINT keeps what it stored and the rerun completes.
#   archive_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder archive
fail() { sample_test_fail "$*" "$SAMPLE_TMP/access.log"; }

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
ids=()
for seed in 1 2 3; do
  "$make_sample" --out "$work/tree" --base "$base" --seed "$seed" --files 2,1 --points 3000 \
    --images 6 >/dev/null
  ids+=("$(cat "$work/tree/id")")
  cp "$work/tree/summary.txt" "$work/summary-$seed"
done
log="$SAMPLE_TMP/access.log"

run() { sample_test_run "$program" "$@"; }
log_lines() {
  sleep 0.2
  wc -l <"$log"
}

# Comments, blanks, CRLF line ends and the three spellings of a collection.
printf '# three collections\r\n\r\n%s\r\n  %s/view.aspx?cid=%s&lang=en\n%s/view.aspx?cid=%s\n%s\n' \
  "${ids[0]}" "$base" "${ids[1]}" "$base" "${ids[2]}" "${ids[0]}" >"$work/list"
run -d "$work/archive/new" -i "$work/list" -t || fail "first run: status $?"
for i in 0 1 2; do
  id=${ids[$i]}
  diff -r "$work/tree/data/$id/bin" "$work/archive/new/$id/bin" >/dev/null || fail "$id: bin/ differs"
  diff -r "$work/tree/data/$id/thumbs" "$work/archive/new/$id/thumbs" >/dev/null ||
    fail "$id: thumbs/ differs"
  cmp -s "$work/tree/data/$id/0.json" "$work/archive/new/$id/0.json" || fail "$id: 0.json differs"
  # Its lines together: the first line, then its summary.
  { echo "Downloading Vantora $id"; cat "$work/summary-$((i + 1))"; } >"$work/block"
  grep -qzF "$(cat "$work/block")" "$work/out" || fail "$id: no block of its own"
done
expect_tally_and_where() {
  [ "$(tail -n 1 "$work/err")" = "3 collections: 3 complete" ] || fail "$1: tally"
  for id in "${ids[@]}"; do
    grep -qE "^$id: 11 files in $work/archive/new/$id \([0-9]+ KB\), 0 missing$" "$work/err" ||
      fail "$1: $id does not say where it wrote"
  done
  [ "$(wc -l <"$work/err")" -eq 4 ] || fail "$1: more on standard error"
}
expect_tally_and_where "first run"
[ "$(ls "$work/run")" = "" ] || fail "something was made outside the folder"
requests=$(log_lines)
[ "$requests" -eq $((3 * (2 + 3 + 6))) ] || fail "first run made $requests requests"
connections=$(awk '{print $NF}' "$log" | sort -u | wc -l)
[ "$connections" -le 2 ] || fail "first run used $connections connections"
version=$("$program" --version | cut -d ' ' -f 2)
[ "$(grep -c "\"vantora-download/$version\" [0-9]*\$" "$log")" -eq "$requests" ] ||
  fail "first run: not every request says User-Agent: vantora-download/$version"

run -d "$work/archive/new" -i "$work/list" -t || fail "second run: status $?"
[ "$(log_lines)" -eq "$requests" ] || fail "second run made requests"
expect_tally_and_where "second run"

# Three machines given the same list: each collection once, in one shard only.
: >"$log"
for k in 1 2 3; do
  run --shard "$k/3" -q -i "$work/list" -d "$work/shard-$k" || fail "shard $k: status $?"
done
for id in "${ids[@]}"; do
  [ "$(grep -c "GET /data/$id/0.json" "$log")" -eq 1 ] || fail "$id: not fetched exactly once"
  [ "$(ls -d "$work"/shard-*/"$id" | wc -l)" -eq 1 ] || fail "$id: in more than one shard"
done

# A file missing on the server: --failed names its collection alone; the file put back, that list
# fed to -i fetches exactly what was missing and empties it.
held="$work/tree/data/${ids[1]}/thumbs/00000002.jpg"
mv "$held" "$work/held.jpg"
run -q -t -i "$work/list" -d "$work/archive/gap" --failed "$work/failed" --log "$work/log" &&
  fail "a missing thumbnail: status 0"
[ "$(cat "$work/failed")" = "${ids[1]}" ] || fail "--failed holds: $(cat "$work/failed")"
# --log: one JSON object a line, for each collection its start and end, the file that failed, and
# the run's end last.
python3 - "$work/log" "${ids[@]}" "$base" <<'PYTHON' || fail "--log: $(cat "$work/log")"
import json, re, sys
path, ids, base = sys.argv[1], sys.argv[2:5], sys.argv[5]
lines = [json.loads(line) for line in open(path)]
assert all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", l["time"]) for l in lines)
events = [l["event"] for l in lines]
assert events.count("start") == 3 and events.count("end") == 3, events
assert events[-1] == "run end", events
ends = {l["collection"]: l for l in lines if l["event"] == "end"}
assert ends[ids[1]]["outcome"] == "incomplete" and ends[ids[1]]["missing"] == 1, ends[ids[1]]
for i in (0, 2):
    assert ends[ids[i]]["outcome"] == "complete" and ends[ids[i]]["missing"] == 0, ends[ids[i]]
    # Three point-cloud files, six thumbnails, soap.xml and 0.json.
    assert ends[ids[i]]["stored"] == 11 and ends[ids[i]]["present"] == 0, ends[ids[i]]
    assert ends[ids[i]]["folder"].endswith("/archive/gap/" + ids[i]), ends[ids[i]]
failed = [l for l in lines if l["event"] == "file failed"]
url = base + "/data/" + ids[1] + "/thumbs/00000002.jpg"
assert failed == [dict(failed[0], collection=ids[1], path=ids[1] + "/thumbs/00000002.jpg",
                       url=url, reason="HTTP 404 Not Found from " + url)], failed
end = lines[-1]
assert (end["complete"], end["incomplete"], end["failed"], end["status"]) == (2, 1, 0, 1), end
assert end["interrupted"] is False
PYTHON
mv "$work/held.jpg" "$held"
before=$(log_lines)
run -q -t -i "$work/failed" -d "$work/archive/gap" --failed "$work/failed" ||
  fail "the failed list again: status $?"
[ "$(tail -n +$((before + 1)) "$log" | awk '{print $7}')" = "/data/${ids[1]}/thumbs/00000002.jpg" ] ||
  fail "the failed list fetched: $(tail -n +$((before + 1)) "$log" | awk '{print $7}')"
[ -f "$work/failed" ] && [ ! -s "$work/failed" ] || fail "--failed is not empty once all is there"
diff -r "$work/tree/data/${ids[1]}/thumbs" "$work/archive/gap/${ids[1]}/thumbs" >/dev/null ||
  fail "thumbs/ incomplete after the failed list"

# --log of a failed collection (not on the service) and of point-cloud files whose origin turns
# connections away, asked again once: a start and an end for each, the retries with their waits,
# the files that failed, the tally.
missing_id=00000000-0000-0000-0000-000000000000
soap="$work/tree/vantoraws/${ids[2]}.xml"
cp "$soap" "$work/soap.xml"
sed -i "s|<CollectionRoot>$base/|<CollectionRoot>http://127.0.0.1:1/|" "$soap"
printf '%s\n%s\n' "$missing_id" "${ids[2]}" >"$work/list2"
run -q -i "$work/list2" -d "$work/archive/logged" --retries 1 --log "$work/log2" &&
  fail "--log: a failed collection and refused files: status 0"
cp "$work/soap.xml" "$soap"
python3 - "$work/log2" "$missing_id" "${ids[2]}" <<'PYTHON' || fail "--log: $(cat "$work/log2")"
import json, sys
path, missing, refused = sys.argv[1:4]
lines = [json.loads(line) for line in open(path)]
ends = {l["collection"]: l for l in lines if l["event"] == "end"}
assert ends[missing]["outcome"] == "failed", ends
assert ends[refused]["outcome"] == "incomplete" and ends[refused]["missing"] == 3, ends
retries = [l for l in lines if l["event"] == "retry"]
assert len(retries) == 3, retries
for r in retries:
    assert r["url"].startswith("http://127.0.0.1:1/") and r["reason"].startswith("cannot connect")
    assert 0.5 <= r["wait"] <= 0.55, r
failed = [l for l in lines if l["event"] == "file failed"]
assert sorted(f["path"] for f in failed) == sorted(
    refused + "/bin/points_%s.bin" % n for n in ("0_0", "0_1", "1_0")), failed
assert all(f["collection"] == refused and f["reason"].startswith("cannot connect") for f in failed)
end = lines[-1]
assert (end["event"], end["complete"], end["incomplete"], end["failed"], end["status"]) == (
    "run end", 0, 1, 1, 1), end
PYTHON

# SIGINT while files arrive slowly (the descriptors point at the tree's slowed copy): status 130,
# the tally so far, only whole files; the rerun fetches the rest.
sed -i "s|$base/data/|$base/slow/data/|" "$work"/tree/vantoraws/*.xml
(VANTORA_CONNECT_HOST="127.0.0.1:$SAMPLE_PORT" VANTORA_HOST="127.0.0.1:$SAMPLE_PORT" \
  exec "$program" -d "$work/archive/stopped" -i "$work/list" -t >"$work/out" 2>"$work/err") &
victim=$!
for i in $(seq 1 500); do
  [ -z "$(find "$work/archive/stopped" -name '*.bin' 2>/dev/null)" ] || break
  sleep 0.01
done
kill -INT "$victim"
status=0
wait "$victim" || status=$?
[ "$status" -eq 130 ] || fail "SIGINT: status $status"
# What was done: the collections complete of those begun, and files stored; no more than are
# there (the line is written while the other threads may store one more).
said='^interrupted: ([0-9]+) of ([0-9]+) collections complete, ([0-9]+) files? stored; run again to fetch the rest$'
[[ "$(grep '^interrupted: ' "$work/err")" =~ $said ]] || fail "SIGINT: no word of it"
on_disk=$(find "$work/archive/stopped" -type f \( -name '*.bin' -o -name '*.jpg' \) | wc -l)
[ "${BASH_REMATCH[3]}" -le "$on_disk" ] || fail "SIGINT: ${BASH_REMATCH[3]} stored, $on_disk there"
[ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] || fail "SIGINT: more complete than begun"
tail -n 1 "$work/err" | grep -q "^[0-9]* collections\?" || fail "SIGINT: no tally"
for f in $(cd "$work/archive/stopped" && find . -type f \( -name '*.bin' -o -name '*.jpg' \)); do
  cmp -s "$work/archive/stopped/$f" "$work/tree/data/$f" || fail "SIGINT: $f is not whole"
done
run -d "$work/archive/stopped" -i "$work/list" -t || fail "rerun after SIGINT: status $?"
for id in "${ids[@]}"; do
  diff -r "$work/tree/data/$id/bin" "$work/archive/stopped/$id/bin" >/dev/null ||
    fail "$id: bin/ incomplete after the rerun"
done
[ -z "$(find "$work/archive/stopped" -name '*.part')" ] || fail "temporary files left"
echo "archive end-to-end: all passed"
