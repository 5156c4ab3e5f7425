#!/bin/sh
# same_traces.sh OLD_BUILD NEW_BUILD [SOURCE_DIR]
# Runs every scenario (and the benchmark's eight-hour day) with both builds'
# battsim, per monitor pass and every 10 s, cooperative and pre-empted by a
# seed, and the bus trace dump of both, and compares the outputs byte for
# byte. Exit 0 when all are identical.
set -u
old=$1 new=$2 src=${3:-$(dirname "$0")/..}
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
printf 'battery soc 20%%\nload 180\ntemperature 25\nat 0 ac on\nat 4h ac off\nat 8h end\n' > "$work/eight_hour_day.scn"
differ=0 compared=0
compare() {  # name, then the command after the build directory
  name=$1; shift
  "$old/$@" > "$work/old.out" 2>&1; echo "status $?" >> "$work/old.out"
  [ -f "$work/t.csv" ] && mv "$work/t.csv" "$work/old.csv" || : > "$work/old.csv"
  "$new/$@" > "$work/new.out" 2>&1; echo "status $?" >> "$work/new.out"
  [ -f "$work/t.csv" ] && mv "$work/t.csv" "$work/new.csv" || : > "$work/new.csv"
  compared=$((compared + 1))
  if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.csv" "$work/new.csv"; then
    echo "differs: $name"; differ=$((differ + 1))
  fi
}
for scn in "$src"/scenarios/*.scn "$work/eight_hour_day.scn"; do
  n=$(basename "$scn" .scn)
  compare "$n" sim/battsim --quiet --trace "$work/t.csv" "$scn"
  compare "$n --every 10s" sim/battsim --quiet --every 10s --trace "$work/t.csv" "$scn"
  compare "$n --preempt 1" sim/battsim --quiet --preempt 1 --trace "$work/t.csv" "$scn"
done
for seed in 2 3; do
  compare "eight_hour_day --preempt $seed" sim/battsim --quiet --preempt $seed --trace "$work/t.csv" "$work/eight_hour_day.scn"
  compare "eight_hour_day --preempt $seed --every 10s" sim/battsim --quiet --preempt $seed --every 10s \
    --trace "$work/t.csv" "$work/eight_hour_day.scn"
done
compare "default world, 1d" sim/battsim --quiet --for 1d --trace "$work/t.csv"
compare "bus trace" bench/bus_trace_dump
echo "$compared compared, $differ differ"
[ "$differ" -eq 0 ]
