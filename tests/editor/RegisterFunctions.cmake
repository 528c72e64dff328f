# Run after each build of a QtTest program: asks the program for its test functions and writes
# FILE, which registers each function as a CTest entry of its own (NAME.function). No time limit:
# on a slow machine the listing takes as long as it takes.
#   cmake -D PROGRAM=... -D NAME=... -D FILE=... -P RegisterFunctions.cmake
# Without XDG_RUNTIME_DIR (as under `su -`) Qt makes its runtime folder in /tmp, where it would
# stay: the program's listing and its tests get one in the build folder instead.
get_filename_component(runtime "${PROGRAM}" DIRECTORY)
set(runtime "${runtime}/xdg-runtime")
file(MAKE_DIRECTORY "${runtime}")
file(CHMOD "${runtime}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          XDG_RUNTIME_DIR=${runtime} ${PROGRAM} -functions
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
    "set_tests_properties([=[${NAME}.${f}]=] PROPERTIES ENVIRONMENT "
    "[=[QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${runtime}]=])\n")
endforeach()
file(WRITE "${FILE}" "${entries}")
