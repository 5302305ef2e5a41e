# Run at install time, after every other install rule (the root
# CMakeLists.txt adds it last, for all components): in a stripped
# installation, removes the .comment section (the compilers' version
# strings, which Debian's lintian flags as unneeded) from each ELF file
# installed so far. QUENLOR_STRIP is the strip program found at configure
# time.
if(NOT CMAKE_INSTALL_DO_STRIP)
  return()
endif()
if(NOT QUENLOR_STRIP)
  message(FATAL_ERROR "a stripped installation needs strip, and none was found")
endif()
foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  # The list names the files as under the prefix, without DESTDIR.
  set(f "$ENV{DESTDIR}${f}")
  if(IS_SYMLINK "${f}" OR NOT EXISTS "${f}" OR IS_DIRECTORY "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${QUENLOR_STRIP}" --remove-section=.comment "${f}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${QUENLOR_STRIP} could not remove .comment from ${f}")
    endif()
  endif()
endforeach()
