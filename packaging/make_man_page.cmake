# battsim(1) from the program itself: help2man reads `battsim --help` and
# `battsim --version`; the commands' own options (`battsim fuzz --help`,
# `battsim sweep --help`) follow as sections of their own.
#   cmake -DBATTSIM=... -DHELP2MAN=... -DOUT=... -P make_man_page.cmake
set(include_file ${OUT}.sections)
file(WRITE ${include_file} "")
foreach(command fuzz sweep)
  execute_process(COMMAND ${BATTSIM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "battsim ${command} --help failed (${code})")
  endif()
  # Preformatted roff: a backslash is written \e, and a line that starts with
  # a dot or an apostrophe is kept from reading as a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(TOUPPER "${command}" title)
  file(APPEND ${include_file} "[BATTSIM ${title}]\n.nf\n${help}.fi\n\n")
endforeach()
file(APPEND ${include_file} "[SEE ALSO]\nThe scenario language, the charts and the commands: share/doc/battmgr/battsim.md under the install prefix (/usr on a Debian install).\n")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1
                        --name "run the battery driver on the virtual handheld through a scenario"
                        --include ${include_file} --output ${OUT} ${BATTSIM}
                RESULT_VARIABLE code ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "help2man failed (${code}): ${err}")
endif()
