#!/usr/bin/env bash
# The completion as bash runs it: the words typed so far, and what it offers.
#   completion_test.sh COMPLETION_SCRIPT DIRECTORY_OF_BATTSIM
set -u
source "$1"
export PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch day.scn grid.plan notes.txt
failed=0

# typed words | a word that must be offered | one that must not
cases=(
  "battsim sw|sweep|run"
  "battsim |fuzz|notes.txt"
  "battsim |day.scn|grid.plan"
  "battsim --tr|--trace|--for"
  "battsim --ver|--version|--fields"
  "battsim sweep --sh|--shard|--trace"
  "battsim sweep |grid.plan|day.scn"
  "battsim fuzz --sch|--schedules|--shard"
  "battsim run --ch|--chart|--shard"
  "battsim --columns Batt|BatteryPercent|soc"
  "battsim --columns soc,cell.m|soc,cell.mv|cell.mv"
)
for c in "${cases[@]}"; do
  IFS='|' read -r typed want unwanted <<<"$c"
  read -r -a COMP_WORDS <<<"$typed"
  [[ $typed == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _battsim
  offered=" ${COMPREPLY[*]} "
  if [[ $offered != *" $want "* ]]; then
    echo "'$typed': '$want' not offered (offered:$offered)"
    failed=1
  fi
  if [[ $offered == *" $unwanted "* ]]; then
    echo "'$typed': '$unwanted' offered where it does not belong"
    failed=1
  fi
done
exit $failed
