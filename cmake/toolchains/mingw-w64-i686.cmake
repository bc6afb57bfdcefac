# 32-bit Windows DLL (cdecl, ANSI registry functions, 32-bit time_t),
# cross-built with mingw-w64.  Its programs cannot run on the build
# machines (no 32-bit code runs there), so no emulator is set: the DLL is
# checked by inspection (tests/platform/check_pe.py).
#   cmake -S . -B build/win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(DRELO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
