# Lists the test suites of a Windows test program, run under Wine once it is built, and
# writes a ctest file with one entry per suite (named PROGRAM.SUITE), each running that
# suite alone under Wine.
# Usage: cmake -DPROGRAM=x.exe -DNAME=x -DLABELS=a,b -DRUNNER=run-under-wine.sh
#              -DENVIRONMENT=A=1,B=2 -DOUTPUT=x_suites.cmake -P WineSuites.cmake
# Wine's own processes outlive the program and keep its output open: the listing goes to
# files, never to a pipe that the build would wait on.
execute_process(COMMAND sh ${RUNNER} ${PROGRAM} --gtest_list_tests
  INPUT_FILE /dev/null OUTPUT_FILE ${OUTPUT}.list ERROR_FILE ${OUTPUT}.err RESULT_VARIABLE status)
file(STRINGS ${OUTPUT}.list lines)
if(NOT status EQUAL 0)
  file(READ ${OUTPUT}.err err)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests under Wine failed (${status}): ${err}")
endif()
string(REPLACE "," ";" labels "${LABELS}")
string(REPLACE "," ";" environment "${ENVIRONMENT}")
set(text "")
set(count 0)
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends its name with a dot; its tests follow,
  # indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND text "add_test([=[${NAME}.${suite}]=] sh [=[${RUNNER}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${NAME}.${suite}]=] PROPERTIES LABELS [=[${labels}]=] ENVIRONMENT [=[${environment}]=]"
      " FIXTURES_REQUIRED wine_server)\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test suite")
endif()
file(WRITE ${OUTPUT} "${text}")
