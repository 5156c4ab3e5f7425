#!/usr/bin/env bash
# check_symbols.sh SOURCE_DIR OBJECT...
# Fails when the driver's objects need a symbol that is neither defined by one
# of them, nor a service declared in the two seams, nor a C memory function;
# and when driver code includes anything from the virtual handheld.
set -euo pipefail
src=$1; shift
allowed=$(mktemp); defined=$(mktemp); needed=$(mktemp)
trap 'rm -f "$allowed" "$defined" "$needed"' EXIT

grep -ohE 'WINAPI [A-Za-z_0-9]+\(' "$src/driver/os_services.h" | sed -E 's/WINAPI ([A-Za-z_0-9]+)\(/\1/' >"$allowed"
grep -ohE '^(uint32_t|uint8_t|void) Hw[A-Za-z0-9]+\(' "$src/driver/hw_access.h" | sed -E 's/.* (Hw[A-Za-z0-9]+)\(/\1/' >>"$allowed"
printf '%s\n' memset memcpy memmove memcmp strlen >>"$allowed"
# Provided by the linker for position-independent code, not by any library.
echo _GLOBAL_OFFSET_TABLE_ >>"$allowed"

nm --defined-only -j "$@" 2>/dev/null | grep -v ':$' | sort -u >"$defined" || true
nm -u -j "$@" 2>/dev/null | grep -v ':$' | sort -u >"$needed" || true

# The compiler's own run-time helpers on ARM (soft floating point, division)
# are no library call: every toolchain for the handheld brings its equivalents.
bad=$(comm -23 "$needed" <(sort -u "$defined" "$allowed") | grep -v '^__aeabi_' || true)
status=0
if [ -n "$bad" ]; then
  echo "driver portability: the driver's objects need symbols outside the seams:" >&2
  echo "$bad" | sed 's/^/  /' >&2
  status=1
fi
includes=$(grep -nE '#include +[<"](platform|sim|tests)/' "$src"/{driver,gauge,charge,optionpack,sdslot}/*.{h,cpp} 2>/dev/null || true)
if [ -n "$includes" ]; then
  echo "driver portability: driver code includes the virtual handheld:" >&2
  echo "$includes" | sed 's/^/  /' >&2
  status=1
fi
[ $status = 0 ] && echo "driver portability: $(echo "$@" | wc -w) objects, $(wc -l <"$needed") outside symbols, all within the seams"
exit $status
