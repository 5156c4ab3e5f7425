#!/usr/bin/env bash
# The handheld's architecture and toolchain shape:
#  1. the driver, the virtual handheld and the whole suite cross-built for
#     Debian armel (ARMv5TE, plain char unsigned, 32-bit long and pointers)
#     and run under qemu-arm's user-mode emulation of a PXA255;
#  2. the driver alone built as BATTMGR.dll with the i686 mingw-w64 toolchain
#     against the real Win32 headers, its export and import tables checked.
# Prints the figures: driver code and data size on ARM, sizeof(DriverState)
# on ARM and x86-64, the DLL's imports. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
jobs=$(nproc)

need=()
for pkg in cmake g++ googletest g++-arm-linux-gnueabi qemu-user g++-mingw-w64-i686 \
           binutils-mingw-w64-i686; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# --- 1. ARMv5TE ---------------------------------------------------------------
echo "== armel: build"
cmake --preset armel >/dev/null
cmake --build --preset armel -j"$jobs"
echo "== armel: the suite under qemu-arm (PXA255)"
ctest --preset armel -j"$jobs"

# The driver as it ships: the handheld form of its objects (no BATTMGR_HOST,
# volatile register accesses, C++03), from the portability target.
arm_objs=$(find build-armel/cmake/portability -name '*.o' | sort)
[ -n "$arm_objs" ] || fail "no ARM driver objects"
# Anything the objects need beyond the two seams and the memory functions is
# the compiler's runtime (soft-float, division): a port must get it from the
# handheld's C runtime.
arm_helpers=$(arm-linux-gnueabi-nm -u $arm_objs | awk '$1 == "U" && $2 ~ /^__(aeabi|gnu)_/ {print $2}' |
              sort -u | tr '\n' ' ')

# sizeof(DriverState) is the size of g_Driver.
state_size() { local hex; hex=$("$1" -S "$2" | awk '$4 == "g_Driver" {print $2}'); echo $((16#${hex:-0})); }
arm_state=$(state_size arm-linux-gnueabi-nm \
  "$(find build-armel/cmake/portability -name 'driver_state.cpp.o')")
host_obj=$(mktemp --suffix=.o)
trap 'rm -f "$host_obj"' EXIT
g++ -std=c++03 -fno-exceptions -fno-rtti -fshort-wchar -I"$root" -c driver/driver_state.cpp \
  -o "$host_obj"
host_state=$(state_size nm "$host_obj")

# --- 2. BATTMGR.dll -----------------------------------------------------------
echo "== win32: BATTMGR.dll"
cmake -S cmake/windows -B build-win32 \
  --toolchain "$root/cmake/toolchains/i686-w64-mingw32.cmake" >/dev/null
cmake --build build-win32 -j"$jobs"
dll=build-win32/BATTMGR.dll
pe=$(i686-w64-mingw32-objdump -p "$dll")

def_names() { sed -e 's/;.*//' "$1" | awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}' |
              sed 's/@[0-9]*$//' | sort -u; }
want_exports=$(def_names cmake/windows/BATTMGR.def)
have_exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                    on && /^\t\[/ {print $NF; next} on {on = 0}' <<<"$pe" | sort -u)
missing=$(comm -23 <(echo "$want_exports") <(echo "$have_exports") | tr '\n' ' ')
extra=$(comm -13 <(echo "$want_exports") <(echo "$have_exports") | tr '\n' ' ')
[ -z "$missing" ] || fail "BATTMGR.dll does not export: $missing"
[ -z "$extra" ] || fail "BATTMGR.dll exports more than BATTMGR.def lists: $extra"

dlls=$(awk '/DLL Name:/ {print $3}' <<<"$pe" | sort -u)
[ "$dlls" = "COREDLL.dll" ] || fail "BATTMGR.dll imports from: $(echo $dlls) (only COREDLL.dll allowed)"
imports=$(awk '/DLL Name:/ {on = 1; next} on && /^\t[0-9a-f]+\t/ {print $3; next}
               on && /^$/ {on = 0}' <<<"$pe" | sort -u)
foreign=$(comm -23 <(echo "$imports") <(def_names cmake/windows/COREDLL.def) | tr '\n' ' ')
[ -z "$foreign" ] || fail "BATTMGR.dll imports what COREDLL.def does not list: $foreign"
runtime=$(grep -E '^(_Z|\?|__cxa|__gxx|_Unwind|operator)' <<<"$imports" | tr '\n' ' ' || true)
[ -z "$runtime" ] || fail "BATTMGR.dll imports from the C++ runtime: $runtime"

# The image's entry point is SPI_DllEntry.
base=$(awk '/^ImageBase/ {print $2}' <<<"$pe")
entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$pe")
dll_entry=$(i686-w64-mingw32-nm "$dll" | awk '$3 == "_SPI_DllEntry@12" {print $1}')
[ -n "$dll_entry" ] && [ $((16#$base + 16#$entry)) -eq $((16#$dll_entry)) ] ||
  fail "BATTMGR.dll's entry point is not SPI_DllEntry"

# --- Figures ------------------------------------------------------------------
echo "== figures"
echo "ARM (armv5te) driver objects, handheld form ($(echo $arm_objs | wc -w) objects):"
arm-linux-gnueabi-size -t $arm_objs | awk 'END {printf "  text %d  data %d  bss %d  (bytes)\n", $1, $2, $3}'
echo "ARM compiler-runtime helpers the driver needs: ${arm_helpers:-none}"
echo "sizeof(DriverState): ARM ${arm_state:-?}, x86-64 ${host_state:-?}"
i686-w64-mingw32-size "$dll" | awk 'NR == 2 {printf "BATTMGR.dll (i686): text %d  data %d  bss %d\n", $1, $2, $3}'
echo "BATTMGR.dll exports $(echo "$have_exports" | grep -c .), imports $(echo "$imports" | grep -c .) services from COREDLL.dll: $(echo $imports)"
echo "target.sh took $(($(date +%s) - start)) s on $jobs cores"

if [ "$failures" -ne 0 ]; then
  echo "target: $failures check(s) failed" >&2
  exit 1
fi
echo "target: all checks passed"
