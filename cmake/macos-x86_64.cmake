# macOS on x86_64, cross-compiled with Zig (zig-macos.cmake).
set(SIMMFORGE_MACOS_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
