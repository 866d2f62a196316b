#!/usr/bin/env bash
# End to end against nginx: the record holds what the service sent. For each kind of damage done
# to an archived collection, a run over it again ends with 1 and names the file, SHA256SUMS still
# holds only the digests of what was served, --check finds the file; --repair fetches it anew, and
# --check then finds the folder intact. Without any record, a run takes the digests from the files
# and says so.
#   record_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

sample_test_folder record
fail() { sample_test_fail "$*" "$SAMPLE_TMP/access.log"; }

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
"$make_sample" --out "$work/tree" --base "$base" --files 3,2 --points 3000 --images 8 >/dev/null
id=$(cat "$work/tree/id")
run() { sample_test_run "$program" "$@"; }
check() { (cd "$1" && exec "$program" --check "$id" >"$work/out" 2>"$work/err"); }

run -d "$work/served" "$id" -t || fail "first run: status $?"
served="$work/served/$id"
changed=": changed since it was stored (delete it to fetch it again, or run with --repair)"

# name @ damage, done inside the collection folder @ the file @ the run's line after its path @
# the check's line after its path
cases=(
  "a cut thumbnail@truncate -s 10 thumbs/00000003.jpg@thumbs/00000003.jpg@$changed@: changed since it was stored"
  "a changed point-cloud byte, a new time@printf X | dd of=bin/points_1_1.bin bs=1 seek=200 conv=notrunc status=none; touch -d '+1 hour' bin/points_1_1.bin@bin/points_1_1.bin@$changed@: changed since it was stored"
  "a point-cloud file its reader refuses@truncate -s 100 bin/points_0_2.bin@bin/points_0_2.bin@$changed@: changed since it was stored"
  "manifest.json deleted beside a cut thumbnail@rm manifest.json; truncate -s 10 thumbs/00000006.jpg@thumbs/00000006.jpg@$changed@: changed since it was stored"
  "a FIFO for a thumbnail@rm thumbs/00000001.jpg; mkfifo thumbs/00000001.jpg@thumbs/00000001.jpg@: not a regular file (delete it to fetch it again)@: not readable: not a regular file"
  "a dangling link for a thumbnail@rm thumbs/00000002.jpg; ln -s nowhere thumbs/00000002.jpg@thumbs/00000002.jpg@: is a link, not a stored file (delete it to fetch it again)@: is a link, not a stored file"
)
for entry in "${cases[@]}"; do
  IFS='@' read -r name damage file runLine checkLine <<<"$entry"
  rm -rf "$work/archive"
  cp -a "$work/served" "$work/archive"
  folder="$work/archive/$id"
  (cd "$folder" && eval "$damage")
  status=0
  run -d "$work/archive" "$id" -t || status=$?
  [ "$status" -eq 1 ] || fail "$name: the run again ended with $status"
  grep -qxF "$id/$file$runLine" "$work/err" || fail "$name: the run does not name $file"
  cmp -s "$served/SHA256SUMS" "$folder/SHA256SUMS" || fail "$name: SHA256SUMS took other digests"
  status=0
  check "$work/archive" || status=$?
  [ "$status" -eq 1 ] || fail "$name: the check ended with $status"
  grep -qxF "$id/$file$checkLine" "$work/err" || fail "$name: the check does not name $file"
  run -d "$work/archive" "$id" -t --repair || fail "$name: the repair ended with $?"
  grep -qxF "$id: 1 damaged file fetched again in place" "$work/err" || fail "$name: repair count"
  cmp -s "$served/$file" "$folder/$file" || fail "$name: $file is not what was served"
  check "$work/archive" || fail "$name: the check after the repair ended with $?"
  grep -qx "$id: [0-9]* files, all intact" "$work/out" || fail "$name: not intact after the repair"
done

# A run of one collection without options holds the folder against a record an earlier run left.
rm -rf "$work/archive"
cp -a "$work/served" "$work/archive"
truncate -s 10 "$work/archive/$id/thumbs/00000004.jpg"
status=0
(cd "$work/archive" && run "$base/view.aspx?cid=$id" thumb) || status=$?
[ "$status" -eq 1 ] || fail "the plain run over a changed file ended with $status"
grep -qxF "$id/thumbs/00000004.jpg$changed" "$work/err" || fail "the plain run does not name it"

# A descriptor deleted to be fetched again, which the service now answers otherwise: the record
# takes what was served this time, not the entry of the last one.
rm -rf "$work/archive"
cp -a "$work/served" "$work/archive"
for answer in "$work/tree/vantoraws/$id.xml" "$work/tree/vantoraws/VantoraService.asmx"; do
  [ ! -e "$answer" ] || printf '<!-- answered again -->\n' >>"$answer"
done
rm "$work/archive/$id/soap.xml"
run -d "$work/archive" "$id" -t || fail "the run for a deleted descriptor ended with $?"
check "$work/archive" || fail "the check after a descriptor fetched anew ended with $?"
grep -qF "$(cd "$work/archive/$id" && sha256sum soap.xml)" "$work/archive/$id/SHA256SUMS" ||
  fail "SHA256SUMS does not hold the descriptor as it was served"

# With no record at all, the first one is taken from the files as they are, and said so.
rm "$work/archive/$id/manifest.json" "$work/archive/$id/SHA256SUMS"
run -d "$work/archive" "$id" -t || fail "the run without a record ended with $?"
grep -qxF "$id: no earlier record: digests taken from the files on disk" "$work/err" ||
  fail "the run without a record does not say so"
echo "record end-to-end: all passed"
