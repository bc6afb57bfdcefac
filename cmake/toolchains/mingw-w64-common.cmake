# Shared part of the mingw-w64 cross toolchains.  The including file sets
# DRELO_MINGW_TRIPLET (x86_64-w64-mingw32 or i686-w64-mingw32) first.
#
# - The -posix compilers: GoogleTest needs std::mutex, which the win32
#   thread model lacks.
# - Everything is linked with -static, so the DLL and the test programs carry
#   libstdc++, libgcc and winpthread inside and import only system DLLs.
#   Nothing may add -Wl,-Bdynamic behind it: that silently brings the
#   libstdc++ DLL back.
# - zlib is taken from its static archive (ZLIB_USE_STATIC_LIBS).
# - Programs run under wine64 through wine-run.sh, which keeps one wine
#   prefix per build directory (64-bit build only; 32-bit code cannot run
#   on the build machines).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${DRELO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRELO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DRELO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DRELO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(ZLIB_USE_STATIC_LIBS ON)
