#!/bin/sh
# A sweep cut into shards, run by GNU parallel, merged: the same CSV as the
# sweep run whole. Usage: shards_merge_test.sh BATTSIM PLAN WORKDIR [EMULATOR...]
set -eu
battsim=$1 plan=$2 work=$3
shift 3
if ! command -v parallel >/dev/null 2>&1; then
  echo "skipped: GNU parallel is not installed"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
"$@" "$battsim" sweep "$plan" --out "$work/whole.csv" --jobs 2 --quiet
parallel --will-cite --halt now,fail=1 "$@" "$battsim" sweep "$plan" --shard {}/4 --out "$work/shard-{}.csv" --jobs 1 --quiet ::: 1 2 3 4
head -n 1 "$work/shard-1.csv" > "$work/merged.csv"
tail -q -n +2 "$work"/shard-*.csv | LC_ALL=C sort -t, -k1,1n >> "$work/merged.csv"
cmp "$work/whole.csv" "$work/merged.csv"
echo "4 shards merged: $(($(wc -l < "$work/merged.csv") - 1)) points, the same bytes as the whole sweep"
