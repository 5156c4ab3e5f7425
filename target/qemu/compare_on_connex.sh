#!/usr/bin/env bash
# compare_on_connex.sh RUNNER FLASH HOST_PROGRAM PYTHON COMPARE_TOOL [--host-args=ARGS] [TOOL_ARGS...]
#
# Runs the compared sequence on QEMU's PXA255 with its bus trace, and on the
# virtual handheld, then compares the two traces (tools/bus_trace_compare.py).
# Skips (77) as the runner does when QEMU or its board is missing.
set -u
runner=$1 flash=$2 host=$3 python=$4 tool=$5
shift 5
host_args=()
if [[ "${1:-}" == --host-args=* ]]; then
  read -r -a host_args <<<"${1#--host-args=}"
  shift
fi
qemu=${QEMU_SYSTEM_ARM:-qemu-system-arm}
if command -v "$qemu" >/dev/null 2>&1 && ! "$qemu" -trace help 2>&1 | grep -q '^memory_region_ops_read$'; then
  echo "SKIP: $qemu was built without a trace of memory-region accesses"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$runner" "$flash" "$work/qemu.trace" >"$work/console.txt"
status=$?
cat "$work/console.txt"
[ $status = 77 ] && exit 77
if [ $status != 0 ]; then
  echo "the sequence failed on QEMU (status $status)" >&2
  exit 1
fi
"$host" "${host_args[@]}" >"$work/host.trace" || { echo "bus_trace_host failed" >&2; exit 1; }
# Not exec: the traces (some 50 MB) go with the shell's exit.
"$python" "$tool" "$work/qemu.trace" "$work/host.trace" "$@"
