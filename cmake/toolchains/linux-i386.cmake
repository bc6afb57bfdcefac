# Linux i386 shared object, built on an x86_64 host with the multilib
# compilers (g++-multilib, lib32z1-dev).  It cannot run on the build
# machines; its export list is checked with nm.
#   cmake -S . -B build/i386 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-i386.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Look for libraries in the 32-bit directories only, so that zlib (its
# static archive goes into the shared object) is the i386 one.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib64 /lib64)
set(CMAKE_SYSTEM_LIBRARY_PATH /usr/lib32 /lib32 /usr/lib/i386-linux-gnu)
