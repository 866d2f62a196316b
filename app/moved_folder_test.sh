#!/usr/bin/env bash
# End to end against nginx, as root with -d a folder of another user (nobody): a link that user
# planted before the run is refused; when that user renames the collection folder while its
# point clouds arrive and puts a link to a folder of root's in its place, nothing lands in root's
# folder, the files go into the renamed one, and the run says so and ends with status 1.
#   moved_folder_test.sh PROGRAM MAKE_SAMPLE
set -euo pipefail
program=$1
make_sample=$2
source "$(dirname "$0")/../scripts/sample-server.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "moved folder: skipped, only root can act as another user"
  exit 0
fi
sample_test_folder moved
fail() { sample_test_fail "$*"; }

sample_server_start "$work/tree"
base="http://127.0.0.1:$SAMPLE_PORT"
"$make_sample" --out "$work/tree" --base "$base" --seed 5 --files 2 --points 6000 \
  --images 3 >/dev/null
id=$(cat "$work/tree/id")
# The point clouds from the slowed copy (40 KB/s): the swap lands while they arrive.
sed -i "s|/data/$id/bin/|/slow/data/$id/bin/|" "$work"/tree/vantoraws/*
shared="$work/shared"
victim="$work/victim"
mkdir -p "$shared" "$victim/bin"
chown nobody "$shared"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
run() { sample_test_run "$program" -d "$shared" "$base/view.aspx?cid=$id" "$@"; }

# Planted before the run: refused, nothing made through it.
as_nobody ln -s "$victim" "$shared/$id"
status=0
run || status=$?
[ "$status" -eq 1 ] || fail "planted link: status $status"
[ "$(cat "$work/err")" = "$id: is a link, not a folder; not writing through it" ] ||
  fail "planted link: said $(cat "$work/err")"
as_nobody rm "$shared/$id"

# Renamed and replaced during the run, once the first point-cloud file is on its way.
(sample_test_run "$program" -d "$shared" "$base/view.aspx?cid=$id" thumb) &
pid=$!
for i in $(seq 1 1000); do
  [ -z "$(find "$shared/$id/bin" -name '*.part' 2>/dev/null)" ] || break
  sleep 0.01
done
[ -n "$(find "$shared/$id/bin" -name '*.part')" ] || fail "the run did not start fetching"
as_nobody sh -c 'mv "$1/$2" "$1/moved" && ln -s "$3" "$1/$2"' swap "$shared" "$id" "$victim"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || fail "moved during the run: status $status"
[ "$(tail -n 1 "$work/err")" = "$id: the collection folder was moved or replaced during the run" ] ||
  fail "moved during the run: the run did not say so"
[ "$(find "$victim" -mindepth 1)" = "$victim/bin" ] ||
  fail "written into the link's folder: $(find "$victim" -mindepth 1)"
served="$work/tree/data/$id"
diff -r "$served/bin" "$shared/moved/bin" >/dev/null || fail "bin/ of the renamed folder differs"
diff -r "$served/thumbs" "$shared/moved/thumbs" >/dev/null || fail "thumbs/ of the renamed folder differs"
cmp -s "$served/0.json" "$shared/moved/0.json" || fail "0.json of the renamed folder differs"
[ -z "$(find "$shared/moved" -name '*.part')" ] || fail "temporary files left"
echo "moved folder: all checks passed"
