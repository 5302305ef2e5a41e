# The installed layout inside the build tree: bin/, libexec/quenlor-tools/ and
# share/quenlor-tools/ of the build directory hold what an installation puts
# in the same folders (the programs as links, copies of the scripts, the
# report's page files), so that the tools, which find each other relative to
# their own location, work from a build tree with no variable set:
# build/demo/bin/quenlor-batch runs build/demo/bin/quenlor and
# build/demo/libexec/quenlor-tools/quenlor-batch-worker. Refreshed on every
# build. A tool added to the installation is added here too (the test
# own_recordings compares the two layouts).
set(QUENLOR_TREE_BIN ${PROJECT_BINARY_DIR}/bin)
set(QUENLOR_TREE_LIBEXEC ${PROJECT_BINARY_DIR}/libexec/quenlor-tools)
set(QUENLOR_TREE_SHARE ${PROJECT_BINARY_DIR}/share/quenlor-tools)

set(tree_programs quenlor tolvar pairdump realdump quenlor-specgram)
set(tree_helpers quenlor-batch-worker quenlor-report-scan quenlor-report-matrix)
set(tree_scripts batch/quenlor-batch plot/quenlor-plot report/quenlor-report)
set(tree_helper_scripts batch/quenlor-batch-job)

set(tree_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENLOR_TREE_BIN} ${QUENLOR_TREE_LIBEXEC} ${QUENLOR_TREE_SHARE})
foreach(t ${tree_programs})
  list(APPEND tree_commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${t}> ${QUENLOR_TREE_BIN}/${t})
endforeach()
foreach(t ${tree_helpers})
  list(APPEND tree_commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${t}> ${QUENLOR_TREE_LIBEXEC}/${t})
endforeach()
# The scripts are copies, not links: each finds its neighbours from where it
# really lies (a link would lead it back to the source tree).
foreach(s ${tree_scripts})
  list(APPEND tree_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/${s} ${QUENLOR_TREE_BIN}/)
endforeach()
foreach(s ${tree_helper_scripts})
  list(APPEND tree_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/${s} ${QUENLOR_TREE_LIBEXEC}/)
endforeach()
# The report's package and page files, as installed (no Python caches).
file(GLOB tree_report_package ${PROJECT_SOURCE_DIR}/report/qreport/*.py)
list(APPEND tree_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENLOR_TREE_SHARE}/report/qreport
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tree_report_package} ${QUENLOR_TREE_SHARE}/report/qreport/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/report/assets ${QUENLOR_TREE_SHARE}/report/assets)

add_custom_target(buildtree ALL ${tree_commands} VERBATIM)
add_dependencies(buildtree ${tree_programs} ${tree_helpers})
