# Debian armel: 32-bit little-endian ARMv5TE with soft floating point, the
# instruction set of the handheld's XScale. Plain char is unsigned here, long
# and pointers are 32 bits, and nothing may rely on unaligned word access.
#
# The test programs run under qemu-arm's user-mode emulation of a PXA255, so
# that an instruction the handheld's processor lacks stops the run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5te)

set(BATTMGR_TARGET_TRIPLE arm-linux-gnueabi)
set(BATTMGR_TARGET_SYSROOT /usr/${BATTMGR_TARGET_TRIPLE})

set(CMAKE_C_COMPILER ${BATTMGR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BATTMGR_TARGET_TRIPLE}-g++)
# -Wcast-align: ARMv5 has no unaligned word access (a word load from an odd
# address returns rotated bytes, with no fault), and on this target the
# compiler flags each cast that raises a pointer's alignment; the driver's
# handheld-form build (cmake/portability, -Werror) fails on one.
# -Wno-psabi: the notes that GCC 7.1 changed how some standard-library types
# are passed concern mixing with objects of older compilers; there are none.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -marm -Wcast-align -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm -Wcast-align -Wno-psabi")

# Libraries and packages come from the target's tree only: the host's
# GoogleTest and Google Benchmark are x86-64 and must not be picked up.
set(CMAKE_FIND_ROOT_PATH ${BATTMGR_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian ships GoogleTest as source; the build compiles it for the target.
set(BATTMGR_GTEST_SOURCE_DIR /usr/src/googletest)

# The project's wchar_t is the handheld's 16-bit unit (-fshort-wchar), while
# the target's C and C++ libraries use 4 bytes. No wide character crosses
# between the two (the host side uses char16_t text), so the linker's notice of
# the mixture on every object says nothing.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-wchar-size-warning")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-wchar-size-warning")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu pxa255 -L ${BATTMGR_TARGET_SYSROOT})
