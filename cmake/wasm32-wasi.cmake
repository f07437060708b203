# WebAssembly for WASI (preview 1), cross-compiled with Zig (zig.cmake),
# whose wasi-libc and libc++ come with it: one thread, and no C++
# exceptions in the library, so none are thrown in the program either:
# -fignore-exceptions compiles the tool's handlers, which never run, and
# process_wasi.cpp says what a throw does instead.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(SIMMFORGE_ZIG_TARGET wasm32-wasi)
set(SIMMFORGE_LIBRARIES wasm32-wasi)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -fignore-exceptions")
# CMake's own platform files know no WASI: Platform/WASI.cmake here does.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
