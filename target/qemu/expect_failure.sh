#!/usr/bin/env bash
# expect_failure.sh RUNNER FLASH STATUS PATTERN
#
# Runs a program that must end the run itself: with exit status STATUS and a
# console line matching PATTERN (grep -E). Skips (77) as the runner does.
set -u
runner=$1 flash=$2 want=$3 pattern=$4
out=$(bash "$runner" "$flash")
status=$?
printf '%s\n' "$out"
[ $status = 77 ] && exit 77
if [ $status != "$want" ]; then
  echo "expected exit status $want, got $status" >&2
  exit 1
fi
if ! grep -qE "$pattern" <<<"$out"; then
  echo "expected a console line matching: $pattern" >&2
  exit 1
fi
exit 0
