# Debian's i686 mingw-w64 toolchain: 32-bit Windows with the platform's own
# headers (16-bit WCHAR, HANDLE, DWORD, BOOL, the stdcall WINAPI). Used only
# for the library build in cmake/windows, which links against nothing but
# the system library's import library and the compiler's own helpers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BATTMGR_TARGET_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${BATTMGR_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BATTMGR_TARGET_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${BATTMGR_TARGET_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${BATTMGR_TARGET_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${BATTMGR_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
