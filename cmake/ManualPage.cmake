# Makes zelmor-run(1) at build time: the configured page with the synopsis of a run and
# the section OPTIONS put in by the program itself, from its own option list.
# Usage: cmake -DPROGRAM=zelmor-run -DTEMPLATE=page.in -DOUTPUT=page -P ManualPage.cmake
foreach(part synopsis options)
  execute_process(COMMAND ${PROGRAM} --manual-part ${part}
    OUTPUT_VARIABLE ${part} RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR "${${part}}" STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --manual-part ${part} failed: ${status}")
  endif()
  string(REGEX REPLACE "\n$" "" ${part} "${${part}}")
endforeach()
file(READ ${TEMPLATE} page)
string(REPLACE "@ZELMOR_RUN_SYNOPSIS@" "${synopsis}" page "${page}")
string(REPLACE "@ZELMOR_RUN_OPTIONS@" "${options}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
