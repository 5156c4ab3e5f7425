#!/usr/bin/env bash
# run_on_connex.sh FLASH_IMAGE [TRACE_FILE]
#
# Boots a program's flash image on QEMU's PXA255 board (connex) under
# -icount, deterministic: virtual time is the instruction count (4 ns an
# instruction, about a 250 MHz XScale) and an idle processor jumps to the next
# timer. The console (FFUART) goes to stdout; the exit status is the
# program's, through semihosting. With TRACE_FILE, QEMU's own trace of every
# device-register access and its guest errors go there.
#
# Exits 77 (CTest's skip) when QEMU or its connex board is missing: QEMU has
# deprecated its PXA2xx boards, and a later release may drop them.
set -u
flash=$1
trace=${2:-}
qemu=${QEMU_SYSTEM_ARM:-qemu-system-arm}

if ! command -v "$qemu" >/dev/null 2>&1; then
  echo "SKIP: $qemu is not installed (Debian: qemu-system-arm)"
  exit 77
fi
if ! "$qemu" -machine help 2>/dev/null | grep -q '^connex '; then
  echo "SKIP: $qemu has no connex (PXA255) board"
  exit 77
fi
if [ ! -f "$flash" ]; then
  echo "no flash image $flash: build the firmware first" >&2
  exit 1
fi

args=(-M connex -drive "if=pflash,format=raw,file=$flash" -snapshot
      -icount shift=2,sleep=off -rtc clock=vm
      -semihosting -display none -serial stdio -monitor none)
if [ -n "$trace" ]; then
  args+=(-trace memory_region_ops_read -trace memory_region_ops_write -d guest_errors -D "$trace")
fi
exec timeout --kill-after=5 90 "$qemu" "${args[@]}"
