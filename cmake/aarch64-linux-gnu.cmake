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

# zlib comes from Debian's multiarch package zlib1g-dev:arm64, outside the
# cross root: the library in /usr/lib/aarch64-linux-gnu, the headers (the
# same for every processor) in /usr/include, which a cross build must not
# search whole, so the two headers are copied to a folder of their own.
if(EXISTS /usr/lib/${triplet}/libz.a AND EXISTS /usr/include/zlib.h)
  file(COPY /usr/include/zlib.h /usr/include/zconf.h DESTINATION ${CMAKE_BINARY_DIR}/zlib-include)
  set(ZLIB_LIBRARY /usr/lib/${triplet}/libz.a CACHE FILEPATH "zlib for arm64")
  set(ZLIB_INCLUDE_DIR ${CMAKE_BINARY_DIR}/zlib-include CACHE PATH "zlib's headers for arm64")
endif()
