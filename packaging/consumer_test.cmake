# Installs the build into a fresh prefix, then configures, builds and runs the
# consumer project against that prefix alone: what someone else's rig does.
#   cmake -DBUILD=... -DWORK=... -DCONSUMER=... -DSCENARIO=... [-DFLAGS=...] [-DPYTHON=...]
#         -P consumer_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(installed bin/battsim include/battmgr/platform/handheld.h lib/cmake/battmgr/battmgrConfig.cmake
                  share/doc/battmgr/battsim.md share/bash-completion/completions/battsim)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install has no ${installed}")
  endif()
endforeach()
# Nothing of the driver's own headers goes with the library.
file(GLOB_RECURSE internals ${prefix}/include/battmgr/driver/* ${prefix}/include/battmgr/gauge/*
     ${prefix}/include/battmgr/charge/*)
if(internals)
  message(FATAL_ERROR "the install carries the driver's internals: ${internals}")
endif()

# The example as installed beside the documentation is the one built.
set(installed_consumer ${prefix}/share/doc/battmgr/examples/cmake-consumer)
file(GLOB_RECURSE a RELATIVE ${CONSUMER} ${CONSUMER}/*)
file(GLOB_RECURSE b RELATIVE ${installed_consumer} ${installed_consumer}/*)
if(NOT a STREQUAL b)
  message(FATAL_ERROR "the installed example differs from ${CONSUMER}: ${b}")
endif()
run(${CMAKE_COMMAND} -S ${installed_consumer} -B ${WORK}/build -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/rig)
message("${output}")
if(NOT output MATCHES "BatteryPercent [0-9]+")
  message(FATAL_ERROR "the consumer did not report the driver's percentage")
endif()
run(${prefix}/bin/battsim --quiet ${SCENARIO})
if(PYTHON)
  # A fresh interpreter, away from the build tree, finds the module in the prefix alone.
  set(ENV{PYTHONPATH} ${prefix}/lib/python3/dist-packages)
  execute_process(COMMAND ${PYTHON} -c "import battmgr; print(battmgr.__file__); print(battmgr.run('at 10m end').ok)"
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE err)
  if(NOT code EQUAL 0 OR NOT output MATCHES "^${prefix}/lib/python3/dist-packages/battmgr/__init__.py\nTrue")
    message(FATAL_ERROR "the installed module did not import and run (${code}): ${output}${err}")
  endif()
endif()
