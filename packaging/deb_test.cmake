# Makes the Debian package from the build, unpacks it with dpkg-deb and runs
# battsim from the unpacked tree: its version, and a scenario.
#   cmake -DBUILD=... -DWORK=... -DDPKG_DEB=... -DVERSION=... -DSCENARIO=... [-DPYTHON=...] [-DMAN_PAGE=1]
#         -P deb_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
run(cpack -G DEB -B ${WORK}/package --config ${BUILD}/CPackConfig.cmake)
file(GLOB debs ${WORK}/package/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${debs}")
endif()
run(${DPKG_DEB} -f ${debs} Package Version Depends)
message("${output}")
if(NOT output MATCHES "Version: ${VERSION}" OR NOT output MATCHES "libc6" OR NOT output MATCHES "libstdc\\+\\+6")
  message(FATAL_ERROR "the package's control fields are not what the binaries need")
endif()
if(PYTHON AND NOT output MATCHES "python3-numpy")
  message(FATAL_ERROR "the package carries the Python module but does not depend on NumPy")
endif()

set(root ${WORK}/root)
run(${DPKG_DEB} -x ${debs} ${root})
run(${root}/usr/bin/battsim --version)
if(NOT output STREQUAL "battsim (battmgr) ${VERSION}\n")
  message(FATAL_ERROR "battsim --version said '${output}'")
endif()
run(${root}/usr/bin/battsim --quiet ${SCENARIO})
set(expected usr/share/bash-completion/completions/battsim usr/lib/cmake/battmgr/battmgrConfig.cmake
             usr/include/battmgr/platform/handheld.h usr/share/doc/battmgr/battsim.md)
if(MAN_PAGE)
  list(APPEND expected usr/share/man/man1/battsim.1)
endif()
foreach(installed IN LISTS expected)
  if(NOT EXISTS ${root}/${installed})
    message(FATAL_ERROR "the package has no ${installed}")
  endif()
endforeach()
if(PYTHON)
  # A fresh interpreter, away from the build tree, finds the module in the unpacked tree alone.
  set(ENV{PYTHONPATH} ${root}/usr/lib/python3/dist-packages)
  execute_process(COMMAND ${PYTHON} -c "import battmgr; print(battmgr.__file__); print(battmgr.run('at 10m end').ok)"
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR NOT output MATCHES "^${root}/usr/lib/python3/dist-packages/battmgr/__init__.py\nTrue")
    message(FATAL_ERROR "the unpacked module did not import and run (${code}): ${output}${err}")
  endif()
endif()
