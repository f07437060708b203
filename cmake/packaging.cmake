# Release packages, made by `cmake --build <build> --target package`: a
# .tar.gz and a .deb on Linux, a .zip on Windows, each holding the stripped
# tool, its manual page (not on Windows) and README, LICENSE and CHANGELOG.
set(CPACK_PACKAGE_NAME simmforge)
set(CPACK_PACKAGE_VENDOR "the simmforge authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds a CPS-3 NVRAM image from the files of a CD")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Only the tool's own install rules: none of GoogleTest's.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the simmforge authors <simmforge@users.noreply.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The summary above is the first line; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "simmforge reads the twelve SIMM files extracted from a CPS-3 CD and writes
the 100,664,320-byte NVRAM image that CPS-3 emulation setups load: a blank
EEPROM area, then SIMM1 and SIMM2 dealt four ways and both sides of SIMM3 to
SIMM7 dealt in two halves. Missing or short files leave the erased value
0xFF. Every step is reported, and the exit status never claims a success
that did not happen.")
  # The C and C++ runtime libraries the tool links, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
