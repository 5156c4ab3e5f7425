# battsim sweep from the command line, and its shards merged by GNU parallel.
set(SWEEP_EXAMPLE_PLAN ${PROJECT_SOURCE_DIR}/scenarios/sweep/day_by_temperature.plan)
set(SWEEP_SHORT_PLAN ${PROJECT_SOURCE_DIR}/tests/sweep/data/short.plan)
add_test(NAME battsim_sweep_command_line
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/cli_test.sh $<TARGET_FILE:battsim> ${SWEEP_EXAMPLE_PLAN} ${SWEEP_SHORT_PLAN}
                 ${CMAKE_CURRENT_BINARY_DIR}/sweep_cli ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME battsim_sweep_shards_merge_with_parallel
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/shards_merge_test.sh $<TARGET_FILE:battsim> ${SWEEP_SHORT_PLAN}
                 ${CMAKE_CURRENT_BINARY_DIR}/sweep_shards ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(battsim_sweep_shards_merge_with_parallel PROPERTIES SKIP_RETURN_CODE 77)
# Three working days at 5 and 25 degC: each day's percentage is held to the
# cell's usable charge at its temperature, for every seed.
add_test(NAME battsim_sweep_working_days_by_temperature
         COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:battsim> sweep
                 ${PROJECT_SOURCE_DIR}/scenarios/sweep/working_days_by_temperature.plan
                 --out ${CMAKE_CURRENT_BINARY_DIR}/working_days.csv --jobs 4 --quiet)
