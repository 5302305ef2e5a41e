# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
# The Debian package's Depends comes from dpkg-shlibdeps (package dpkg-dev),
# which CPack gives the programs it recognises with `file`. Where
# dpkg-shlibdeps is missing CPack would only say so and write a package that
# depends on nothing; the build stops here instead. Both are looked up on
# PATH alone, as a shell would, and CPack is given the ones found.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(missing)
  foreach(tool IN ITEMS dpkg-shlibdeps:dpkg-dev:SHLIBDEPS_EXECUTABLE file:file:FILE_EXECUTABLE)
    string(REPLACE ":" ";" tool "${tool}")
    list(GET tool 0 name)
    list(GET tool 1 package)
    list(GET tool 2 var)
    find_program(found ${name} NO_CACHE NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH
      NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
    if(found)
      set(${var} "${found}")
    else()
      list(APPEND missing "${name} (package ${package})")
    endif()
    unset(found)
  endforeach()
  if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR "quenlor-tools: the package's dependencies cannot be computed without "
      "${missing}; install it, or run ./package.sh, which installs what it needs")
  endif()
endif()
