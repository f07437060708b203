# WebAssembly for WASI (preview 1), cross-compiled with Zig (zig.cmake),
# whose wasi-libc and libc++ come with it: one thread, and no C++
# exceptions in the library, so none are thrown in the program either:
# -fignore-exceptions compiles the tool's handlers, which never run, and
# the web platform says what a throw does (platform_wasi.cpp).  The
# emulations stand in for the few POSIX calls that OpenSSL's libcrypto
# makes and WASI lacks.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(SIMMFORGE_ZIG_TARGET wasm32-wasi)
set(SIMMFORGE_LIBRARIES wasm32-wasi)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -fignore-exceptions")
set(CMAKE_C_FLAGS_INIT "-D_WASI_EMULATED_SIGNAL -D_WASI_EMULATED_PROCESS_CLOCKS -D_WASI_EMULATED_MMAN -D_WASI_EMULATED_GETPID")
# CMake knows no WASI platform: its libraries are found as static ones
# under the root path's lib and include folders.
set(CMAKE_FIND_LIBRARY_PREFIXES lib)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_SYSTEM_PREFIX_PATH /)
