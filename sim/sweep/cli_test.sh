#!/bin/sh
# battsim sweep's command line: the example plan runs, the CSV does not
# depend on --jobs, and a plan or an option that cannot run is refused with
# exit status 2 and a reason.
# Usage: cli_test.sh BATTSIM EXAMPLE_PLAN PLAN WORKDIR [EMULATOR...]
set -u
battsim=$1 example=$2 plan=$3 work=$4
shift 4
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$@" "$battsim" sweep "$example" --out "$work/example.csv" --quiet || fail "the example plan did not hold"
[ "$(wc -l < "$work/example.csv")" -ge 33 ] || fail "the example plan has fewer than 32 points"
"$@" "$battsim" sweep "$plan" --out "$work/one.csv" --jobs 1 --quiet || fail "the plan did not run on one job"
"$@" "$battsim" sweep "$plan" --out "$work/many.csv" --jobs 7 --quiet || fail "the plan did not run on seven jobs"
cmp -s "$work/one.csv" "$work/many.csv" || fail "the CSV depends on --jobs"
[ ! -e "$work/one.csv.partial" ] || fail "a partial CSV was left behind"

printf 'scenario s.scn\nparam t = 25, hot\n' > "$work/bad.plan"
printf 'temperature ${t}\nat 1m end\n' > "$work/s.scn"
printf 'scenario s.scn\nparm t = 1\n' > "$work/typo.plan"

# expect CODE TEXT ARGS...: exit status CODE and TEXT on stderr.
expect() {
  code=$1 text=$2
  shift 2
  "$@" > /dev/null 2> "$work/stderr"
  got=$?
  [ "$got" -eq "$code" ] || fail "exit $got, not $code: $*"
  grep -qF -- "$text" "$work/stderr" || fail "no '$text' in: $(cat "$work/stderr")"
}
expect 2 "(point 1: t=hot seed=1)" "$@" "$battsim" sweep "$work/bad.plan" --out "$work/x.csv"
expect 2 "typo.plan:2: unknown word 'parm'" "$@" "$battsim" sweep "$work/typo.plan" --out "$work/x.csv"
expect 2 "cannot read" "$@" "$battsim" sweep "$work/none.plan" --out "$work/x.csv"
expect 2 "bad --shard '5/4'" "$@" "$battsim" sweep "$plan" --shard 5/4 --out "$work/x.csv"
expect 2 "--jobs" "$@" "$battsim" sweep "$plan" --jobs 0 --out "$work/x.csv"
expect 2 "--out is required" "$@" "$battsim" sweep "$plan"
expect 2 "cannot write" "$@" "$battsim" sweep "$plan" --out "$work/no/such/dir/x.csv"
[ ! -e "$work/x.csv" ] || fail "a refused sweep wrote its CSV"
printf 'scenario s.scn\nparam t = 25\n' > "$work/own.plan"
expect 2 "would overwrite the input" "$@" "$battsim" sweep "$work/own.plan" --out "$work/own.plan"
expect 2 "would overwrite the input" "$@" "$battsim" sweep "$work/own.plan" --out "$work/s.scn"
grep -q 'param t = 25' "$work/own.plan" || fail "the plan was overwritten"
# A point whose check fails is a row like any other, and the sweep says so.
printf 'scenario r.scn\nparam r = 0, 3\n' > "$work/check.plan"
printf 'at 10s expect ReserveLevel == ${r}\nat 20s end\n' > "$work/r.scn"
"$@" "$battsim" sweep "$work/check.plan" --out "$work/check.csv" --quiet
got=$?
[ "$got" -eq 1 ] || fail "exit $got for a sweep with a failed check, not 1"
grep -q '^0,0,1,0,1,0,' "$work/check.csv" || fail "no held row in: $(cat "$work/check.csv")"
grep -q '^1,3,1,1,0,1,.*,"[^"]*r.scn:1: expected ReserveLevel == 3 at 10s, got 0"$' "$work/check.csv" ||
  fail "no failed row in: $(cat "$work/check.csv")"
# Ctrl-C: the rows that had finished stay in the partial file, the workers end,
# and the exit status says which signal it was.
# Sixty-four points of a month: seconds of work in all, so that the signal
# comes while most are still to run, in any build.
printf 'load ${l}\nat 30d end\n' > "$work/long.scn"
printf 'scenario long.scn\nparam l = %s\n' "$(seq -s ', ' 1 64)" > "$work/long.plan"
"$@" "$battsim" sweep "$work/long.plan" --out "$work/long.csv" --jobs 2 2> "$work/long.err" &
pid=$!
tries=0
while [ "$tries" -lt 20000 ] && [ "$(cat "$work/long.csv.partial" 2>/dev/null | wc -l)" -lt 2 ]; do
  sleep 0.01
  tries=$((tries + 1))
done
kill -INT "$pid"
wait "$pid"
got=$?
[ "$got" -eq 130 ] || fail "exit $got for an interrupted sweep, not 130"
grep -q "interrupted by SIGINT: .* points written to '$work/long.csv.partial'" "$work/long.err" ||
  fail "no interruption message in: $(cat "$work/long.err")"
[ ! -e "$work/long.csv" ] || fail "an interrupted sweep left a CSV that looks whole"
[ "$(wc -l < "$work/long.csv.partial")" -ge 2 ] || fail "an interrupted sweep lost its finished rows"
grep -q ',130,\|signal 2' "$work/long.csv.partial" && fail "a worker ended by the interruption became a row"
[ "$failures" -eq 0 ]
