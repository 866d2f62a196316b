#!/usr/bin/env bash
# Fetches every collection of a list as N shards run at once by GNU parallel (Debian's package
# parallel), all into one folder, then checks the whole list there. Each shard takes the
# collections whose identifier hashes to it, so no collection is fetched twice and none is left
# out; a shard that stopped is fetched by running the same command again.
#   examples/parallel-shards.sh LIST DIR [N [WORD|OPTION...]]
#   examples/parallel-shards.sh list.txt /archive 3 thumb
# The same over several machines that share DIR and LIST's path (an NFS mount), each with the
# program installed: GNU parallel's own variable adds them, PARALLEL='--sshlogin m1,m2,m3'.
# VANTORA_DOWNLOAD names the program (default: vantora-download on the PATH).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 LIST DIR [N [WORD|OPTION...]]" >&2; exit 2; }
program=${VANTORA_DOWNLOAD:-vantora-download}
list=$1
dir=$2
shards=${3:-3}
shift $(($# < 3 ? $# : 3))
# Each job's lines come out together once it ends (--group), after its shard (--tag); a job that
# failed does not stop the others (--halt never): the check below says what is missing. --quote
# keeps each argument whole, spaces and all.
status=0
parallel --will-cite --quote --group --tag --halt never -j "$shards" \
  "$program" --shard "{}/$shards" -q -i "$list" -d "$dir" "$@" ::: $(seq 1 "$shards") || status=$?
"$program" --check -i "$list" -d "$dir" || status=$?
exit "$status"
