# macOS on arm64, cross-compiled with Zig (zig-macos.cmake).
set(SIMMFORGE_MACOS_PROCESSOR arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
