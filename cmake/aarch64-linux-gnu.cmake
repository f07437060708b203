# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu-g++
# (package g++-aarch64-linux-gnu).  The programs are linked statically, so
# qemu-aarch64 (package qemu-user) runs them without an arm64 system root,
# and the tests run the same suite under it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

find_program(SIMMFORGE_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(SIMMFORGE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SIMMFORGE_QEMU})
endif()
