# Runs battsim on a scenario and checks its exit status and its stderr. In a
# cross build EMULATOR is the command that runs the target's programs.
execute_process(COMMAND ${EMULATOR} ${BATTSIM} --quiet ${SCENARIO} RESULT_VARIABLE code ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT code EQUAL EXPECTED_CODE)
  message(FATAL_ERROR "exit status ${code}, expected ${EXPECTED_CODE}; stderr:\n${err}")
endif()
string(FIND "${err}" "${EXPECTED_TEXT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "stderr lacks '${EXPECTED_TEXT}':\n${err}")
endif()
