# Run after each build of a QtTest program: asks the program for its test functions and writes
# FILE, which registers each function as a CTest entry of its own (NAME.function). No time limit:
# on a slow machine the listing takes as long as it takes.
#   cmake -D PROGRAM=... -D NAME=... -D FILE=... -P RegisterFunctions.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          ${PROGRAM} -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${listing}${errors}")
endif()
set(entries "")
foreach(f IN LISTS functions)
  string(REPLACE "()" "" f "${f}")
  string(APPEND entries "add_test([=[${NAME}.${f}]=] [=[${PROGRAM}]=] [=[${f}]=])\n"
    "set_tests_properties([=[${NAME}.${f}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
endforeach()
file(WRITE "${FILE}" "${entries}")
