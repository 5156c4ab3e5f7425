#!/usr/bin/env bash
# same_twice.sh RUNNER FLASH
#
# Runs a program twice: under -icount the console must be the same, tick
# for tick. Skips (77) as the runner does.
set -u
first=$(bash "$1" "$2")
status=$?
[ $status = 77 ] && exit 77
second=$(bash "$1" "$2")
printf '%s\n' "$first"
[ $status = 0 ] || { echo "the program failed (status $status)" >&2; exit 1; }
if [ "$first" != "$second" ]; then
  echo "the second run differs:" >&2
  diff <(printf '%s\n' "$first") <(printf '%s\n' "$second") >&2
  exit 1
fi
