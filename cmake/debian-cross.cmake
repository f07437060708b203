# What the cross toolchain files share.  Debian puts a cross target's tools
# on the PATH as <triplet>-*, and its headers and libraries under
# /usr/<triplet>, where CMake looks for libraries and packages but not for
# programs.  The programs are linked statically, so they run without the
# target's shared libraries.  Set `triplet` before including this.
set(CMAKE_STRIP ${triplet}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
