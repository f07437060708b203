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

# zlib and the codecs of CHD images come from Debian's multiarch packages
# (zlib1g-dev:arm64, liblzma-dev:arm64, libflac-dev:arm64, libzstd-dev:arm64),
# outside the cross root: the libraries in /usr/lib/aarch64-linux-gnu, the
# headers (the same for every processor) in /usr/include, which a cross
# build must not search whole, so they are copied to a folder of their own.
set(host_include ${CMAKE_BINARY_DIR}/host-include)
if(EXISTS /usr/lib/${triplet}/libz.a AND EXISTS /usr/include/zlib.h)
  file(COPY /usr/include/zlib.h /usr/include/zconf.h DESTINATION ${host_include})
  set(ZLIB_LIBRARY /usr/lib/${triplet}/libz.a CACHE FILEPATH "zlib for arm64")
  set(ZLIB_INCLUDE_DIR ${host_include} CACHE PATH "zlib's headers for arm64")
endif()
foreach(header lzma.h lzma FLAC zstd.h zstd_errors.h)
  if(EXISTS /usr/include/${header})
    file(COPY /usr/include/${header} DESTINATION ${host_include})
  endif()
endforeach()
# OpenSSL's headers are the host's, but for two that each processor has.
if(EXISTS /usr/include/${triplet}/openssl/opensslconf.h)
  file(COPY /usr/include/openssl /usr/include/${triplet}/openssl DESTINATION ${host_include})
endif()
foreach(name lzma FLAC zstd ogg crypto)
  if(EXISTS /usr/lib/${triplet}/lib${name}.a)
    set(SIMMFORGE_${name}_LIBRARY /usr/lib/${triplet}/lib${name}.a CACHE FILEPATH "${name} for arm64")
  endif()
endforeach()
set(SIMMFORGE_OGG_LIBRARY ${SIMMFORGE_ogg_LIBRARY} CACHE FILEPATH "libogg for arm64")
foreach(name LZMA FLAC ZSTD CRYPTO)
  set(SIMMFORGE_${name}_INCLUDE ${host_include} CACHE PATH "headers for arm64")
endforeach()
