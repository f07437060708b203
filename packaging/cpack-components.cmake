# Read by CPack once for each package format: the install components that
# make up that format's package.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Dynamically linked, with Debian's changelog and copyright.
  set(CPACK_COMPONENTS_ALL program documents debian)
else()
  # Statically linked (unless the build says otherwise), for any Linux, with
  # the licence as it stands, in a folder named after the package.
  set(CPACK_COMPONENTS_ALL ${CPACK_SIMMFORGE_TARBALL_PROGRAM} documents licence)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
