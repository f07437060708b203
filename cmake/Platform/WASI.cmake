# The WASI platform, which CMake 3.25 does not know: programs are
# WebAssembly modules, and libraries static ones, found under the root
# path's lib and include folders.  wasm32-wasi.cmake names this folder.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_STATIC_LIBRARY_PREFIX lib)
set(CMAKE_STATIC_LIBRARY_SUFFIX .a)
set(CMAKE_FIND_LIBRARY_PREFIXES lib)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_SYSTEM_PREFIX_PATH /)
