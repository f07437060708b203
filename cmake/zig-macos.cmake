# macOS, cross-compiled with Zig (zig.cmake).  Included by macos-arm64.cmake
# and macos-x86_64.cmake, which set SIMMFORGE_MACOS_PROCESSOR (arm64 or
# x86_64).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${SIMMFORGE_MACOS_PROCESSOR})
if(SIMMFORGE_MACOS_PROCESSOR STREQUAL "arm64")
  set(SIMMFORGE_ZIG_TARGET aarch64-macos)
else()
  set(SIMMFORGE_ZIG_TARGET x86_64-macos)
endif()
set(SIMMFORGE_LIBRARIES macos-${SIMMFORGE_MACOS_PROCESSOR})
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
# CMake asks for macOS's install_name_tool, which only shared libraries
# need; the tool and the tests are single executables, so none is needed.
find_program(SIMMFORGE_TRUE true REQUIRED)
set(CMAKE_INSTALL_NAME_TOOL ${SIMMFORGE_TRUE} CACHE FILEPATH "" FORCE)
