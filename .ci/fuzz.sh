#!/usr/bin/env bash
# Builds the libFuzzer harnesses in fuzz/ with clang (the main build is g++)
# and runs each for SECONDS (default 60) from its seed corpus in
# fuzz/corpus/<harness>/. A crash leaves crash-* in build-fuzz/<harness>/
# and fails the script; each one found becomes a test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
cxx=${CXX_FUZZ:-clang++-14}
out=build-fuzz
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fshort-wchar -DBATTMGR_HOST=1 -I. -fsanitize=address,undefined -fno-sanitize-recover=undefined)

# Everything but battsim's main(), built once for the three harnesses.
sources=$(ls driver/*.cpp gauge/*.cpp charge/*.cpp optionpack/*.cpp sdslot/*.cpp platform/*.cpp \
             platform/kernel/*.cpp platform/peers/*.cpp platform/hw/*.cpp platform/hw/*/*.cpp sim/*.cpp sim/fuzz/*.cpp sim/sweep/*.cpp |
             grep -v '^sim/main.cpp$')
export cxx out
printf '%s\n' $sources | xargs -P "$jobs" -I{} sh -c \
  'o="$out/obj/$(echo {} | tr / _).o"; [ "$o" -nt {} ] || '"$cxx ${flags[*]}"' -fsanitize=fuzzer-no-link -c {} -o "$o"'

status=0
for harness in scenario_parser scenario_runner stream_calls; do
  bin="$out/${harness}_fuzzer"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "fuzz/${harness}_fuzzer.cpp" "$out"/obj/*.o -lpthread -o "$bin"
  mkdir -p "$out/$harness/corpus"
  echo "== $harness: $seconds s"
  (cd "$out/$harness" && "../${harness}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 corpus "../../fuzz/corpus/$harness") || status=1
done
exit $status
