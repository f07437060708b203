# Cross build for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64).  The programs are linked statically, so they run on
# a plain Windows machine, and tests run under Wine (package wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# The codecs of CHD images, which Debian does not ship for mingw: built
# from its sources by .ci/build-libraries mingw-w64-x86_64.
get_filename_component(project_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH ${project_root}/build/libraries/mingw-w64-x86_64)

# Debian keeps the wine64 loader off the PATH.  Each build folder gets a Wine
# prefix of its own, and Wine's own chatter is kept off the test output.
# Wine stores Windows file names in the locale's character set, so the tests
# run in a UTF-8 locale, where every name has a form.
find_program(SIMMFORGE_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
if(SIMMFORGE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env LC_ALL=C.UTF-8 WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${SIMMFORGE_WINE})
endif()
