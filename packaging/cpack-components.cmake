# Read by CPack once for each package format: the install components that
# make up that format's package.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Dynamically linked, with Debian's changelog and copyright.  Without the
  # two programs that find its Depends, CPack would make a .deb that names
  # none, which installs and then fails to run.
  if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    foreach(need "dpkg-shlibdeps;dpkg-dev" "file;file")
      list(GET need 0 program)
      list(GET need 1 package)
      find_program(found_${program} ${program})
      if(NOT found_${program})
        message(FATAL_ERROR "${program} is missing, so the .deb would name no Depends: "
          "install the package ${package} (apt-get install ${package}) and make the package again")
      endif()
    endforeach()
  endif()
  set(CPACK_COMPONENTS_ALL program documents debian)
else()
  # Statically linked (unless the build says otherwise, as on macOS), for
  # any Linux, with the licence as it stands, in a folder named after the
  # package.
  set(CPACK_COMPONENTS_ALL ${CPACK_SIMMFORGE_TARBALL_PROGRAM} tarball_documents)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
