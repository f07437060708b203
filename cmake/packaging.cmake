# Release packages, made by `cmake --build <build> --target package`: a
# .tar.gz and a .deb on Linux, a .tar.gz on macOS, a .zip on Windows, each holding the stripped
# tool, its manual page (not on Windows) and README (README.txt on
# Windows), LICENSE and CHANGELOG.
# The .deb has Debian's changelog and copyright in place of LICENSE.
set(CPACK_PACKAGE_NAME simmforge)
set(CPACK_PACKAGE_VENDOR "the simmforge authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds a CPS-3 NVRAM image from the files of a CD")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Only the tool's own install rules: none of GoogleTest's.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")

if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  # simmforge-<version>-web.zip: the page, in one folder of that name.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME web)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES OFF)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # Unpacked, the .zip makes one folder, simmforge-<version>-windows-x86_64.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  # simmforge-<version>-Darwin-arm64.tar.gz and -Darwin-x86_64.tar.gz, made
  # like the Linux tarball.  The host's strip knows no Mach-O, so the tool
  # is packed as linked.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME Darwin-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-components.cmake)
else()
  # The packages are named for the processor they are built for, in each
  # format's own words: simmforge_<version>_arm64.deb, simmforge-<version>-Linux-aarch64.tar.gz.
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(x86_64|amd64)$")
    set(processor x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(processor aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    message(WARNING "no Debian name known for the processor ${processor}: the .deb names it so")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${processor})
  endif()
  set(CPACK_SYSTEM_NAME Linux-${processor})

  set(CPACK_GENERATOR TGZ DEB)
  # One package for each format, made of the install components that
  # packaging/cpack-components.cmake chooses for it.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-components.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the simmforge authors <simmforge@users.noreply.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The summary above is the first line; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "simmforge reads the twelve SIMM files of a CPS-3 CD, from a folder or from
the disc image itself (.iso, .cue/.bin, raw sectors, CHD), or the chips of a
folder of chip files or of an NVRAM image made before, and writes the
100,664,320-byte NVRAM image that CPS-3 emulation setups load: a blank
EEPROM area, then SIMM1 and SIMM2 dealt four ways and both sides of SIMM3 to
SIMM7 dealt in two halves. With --chips it writes each 2 MiB flash chip as
a file of its own, with its CRC-32, and --verify compares the chips with an
image, a chip folder or one chip file. Missing or short files leave the erased
value 0xFF. Every step is reported, and the exit status never claims a
success that did not happen.")
  # The C and C++ runtime libraries the tool links, as dpkg-shlibdeps finds
  # them; a cross build's tool is static and needs none.
  if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # No symbol tells that CHD's cdlz needs liblzma 5.4's LZMA1EXT filter,
    # so dpkg-shlibdeps asks for less; an older one is refused as broken,
    # which keeps liblzma5 named once in Depends.
    set(CPACK_DEBIAN_PACKAGE_BREAKS "liblzma5 (<< 5.4.0)")
  endif()
endif()

include(CPack)
