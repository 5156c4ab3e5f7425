# Bare-metal ARM (Debian's gcc-arm-none-eabi with newlib): the handheld's
# XScale instruction set, ARMv5TE in ARM state with soft floating point, for
# the driver run on QEMU's PXA255 board (target/qemu/firmware). Nothing but
# the C library's memory functions and the compiler's own helpers is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR armv5te)

set(BATTMGR_TARGET_TRIPLE arm-none-eabi)
set(CMAKE_C_COMPILER ${BATTMGR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BATTMGR_TARGET_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${BATTMGR_TARGET_TRIPLE}-gcc)
set(CMAKE_OBJCOPY ${BATTMGR_TARGET_TRIPLE}-objcopy CACHE FILEPATH "")

# A test link has no start-up files or system calls to offer.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The same flags as the handheld form of cmake/toolchains/armel.cmake: no
# unaligned word access on ARMv5, so every cast that raises alignment is shown.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -marm -mfloat-abi=soft -Wcast-align")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm -mfloat-abi=soft -Wcast-align")
set(CMAKE_ASM_FLAGS_INIT "-march=armv5te -marm")
# The project's wchar_t is the handheld's 16-bit unit; newlib's is 4 bytes,
# and no wide character crosses between them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostartfiles -Wl,--no-wchar-size-warning -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
