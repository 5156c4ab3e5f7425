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
if cmake --preset armel >/dev/null && cmake --build --preset armel -j"$jobs"; then
  echo "== armel: the suite under qemu-arm (PXA255)"
  ctest --preset armel -j"$jobs" || fail "the suite under qemu-arm"
else
  fail "the armel build"
fi

# The driver as it ships: the handheld form of its objects (no BATTMGR_HOST,
# volatile register accesses, C++03), from the portability target.
arm_objs=$(find build-armel/cmake/portability -name '*.o' 2>/dev/null | sort)
# Anything they need beyond the two seams and the memory functions is the
# compiler's run-time support (soft floating point, division): a port gets
# its equivalents from the handheld's C runtime.
arm_helpers=""
[ -z "$arm_objs" ] || arm_helpers=$(arm-linux-gnueabi-nm -u $arm_objs |
  awk '$1 == "U" && $2 ~ /^__(aeabi|gnu)_/ {print $2}' | sort -u | tr '\n' ' ')

# sizeof(DriverState) is the size of g_Driver.
state_size() {
  local hex
  hex=$("$1" -S "$2" 2>/dev/null | awk '$4 == "g_Driver" {print $2}')
  if [ -n "$hex" ]; then echo $((16#$hex)); else echo "?"; fi
}
arm_state="?"
state_obj=$(find build-armel/cmake/portability -name 'driver_state.cpp.o' 2>/dev/null)
[ -z "$state_obj" ] || arm_state=$(state_size arm-linux-gnueabi-nm "$state_obj")
host_obj=$(mktemp --suffix=.o)
trap 'rm -f "$host_obj"' EXIT
host_state="?"
if g++ -std=c++03 -fno-exceptions -fno-rtti -fshort-wchar -I"$root" -c driver/driver_state.cpp \
     -o "$host_obj"; then
  host_state=$(state_size nm "$host_obj")
fi

# --- 2. BATTMGR.dll -----------------------------------------------------------
echo "== win32: BATTMGR.dll"
dll=build-win32/BATTMGR.dll
have_exports="" imports=""
def_names() {
  sed -e 's/;.*//' "$1" | awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}' |
    sed 's/@[0-9]*$//' | sort -u
}
if cmake -S cmake/windows -B build-win32 \
     --toolchain "$root/cmake/toolchains/i686-w64-mingw32.cmake" >/dev/null &&
   cmake --build build-win32 -j"$jobs"; then
  pe=$(i686-w64-mingw32-objdump -p "$dll")

  want_exports=$(def_names cmake/windows/BATTMGR.def)
  have_exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                      on && /^\t\[/ {print $NF; next} on {on = 0}' <<<"$pe" | sort -u)
  missing=$(comm -23 <(echo "$want_exports") <(echo "$have_exports") | tr '\n' ' ')
  extra=$(comm -13 <(echo "$want_exports") <(echo "$have_exports") | tr '\n' ' ')
  [ -z "$missing" ] || fail "BATTMGR.dll does not export: $missing"
  [ -z "$extra" ] || fail "BATTMGR.dll exports more than BATTMGR.def lists: $extra"

  dlls=$(awk '/DLL Name:/ {print $3}' <<<"$pe" | sort -u)
  [ "$dlls" = "COREDLL.dll" ] || fail "BATTMGR.dll imports from: $(echo $dlls) (only COREDLL.dll)"
  imports=$(awk '/DLL Name:/ {on = 1; next} on && /^\t[0-9a-f]+\t/ {print $3; next}
                 on && /^$/ {on = 0}' <<<"$pe" | sort -u)
  foreign=$(comm -23 <(echo "$imports") <(def_names cmake/windows/COREDLL.def) | tr '\n' ' ')
  [ -z "$foreign" ] || fail "BATTMGR.dll imports what COREDLL.def does not list: $foreign"
  runtime=$(grep -E '^(_Z|\?|__cxa|__gxx|_Unwind|operator)' <<<"$imports" | tr '\n' ' ' || true)
  [ -z "$runtime" ] || fail "BATTMGR.dll imports from the C++ runtime: $runtime"

  # The image's entry point is SPI_DllEntry, with the loader's stdcall shape.
  base=$(awk '/^ImageBase/ {print $2}' <<<"$pe")
  entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$pe")
  dll_entry=$(i686-w64-mingw32-nm "$dll" | awk '$3 == "_SPI_DllEntry@12" {print $1}')
  if [ -z "$dll_entry" ] || [ $((16#$base + 16#$entry)) -ne $((16#$dll_entry)) ]; then
    fail "BATTMGR.dll's entry point is not SPI_DllEntry"
  fi
else
  fail "the BATTMGR.dll build (a missing export shows as 'cannot export'; an import that" \
       "COREDLL.def does not list, as an undefined reference)"
fi

# --- Figures ------------------------------------------------------------------
echo "== figures"
if [ -n "$arm_objs" ]; then
  echo "ARM (armv5te) driver objects, handheld form ($(echo $arm_objs | wc -w) objects):"
  arm-linux-gnueabi-size -t $arm_objs |
    awk 'END {printf "  text %d  data %d  bss %d  (bytes)\n", $1, $2, $3}'
  echo "ARM compiler run-time helpers the driver needs: ${arm_helpers:-none}"
fi
echo "sizeof(DriverState): ARM $arm_state, x86-64 $host_state"
if [ -n "$have_exports" ]; then
  i686-w64-mingw32-size "$dll" |
    awk 'NR == 2 {printf "BATTMGR.dll (i686): text %d  data %d  bss %d\n", $1, $2, $3}'
  echo "BATTMGR.dll: $(grep -c . <<<"$have_exports") exports;" \
       "$(grep -c . <<<"$imports") imports, all from COREDLL.dll: $(echo $imports)"
fi
echo "target.sh took $(($(date +%s) - start)) s on $jobs cores"

if [ "$failures" -ne 0 ]; then
  echo "target: $failures check(s) failed" >&2
  exit 1
fi
echo "target: all checks passed"
