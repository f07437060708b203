# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu-g++
# (package g++-aarch64-linux-gnu).  The programs are linked statically, so
# qemu-aarch64 (package qemu-user) runs them without an arm64 system root,
# and the tests run the same suite under it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_STRIP ${triplet}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(SIMMFORGE_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(SIMMFORGE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SIMMFORGE_QEMU})
endif()
