# cmake -D SCRIPT=CopyMissing.cmake -P CopyMissingTest.cmake
# The copy into the program folder adds the demo files missing there and keeps the user's own.
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE "${dir}/demo/图库.TIL" "demo library")
file(WRITE "${dir}/demo/MAP001.map" "demo level")
file(WRITE "${dir}/bin/图库.TIL" "the user's library")
execute_process(
  COMMAND ${CMAKE_COMMAND} -D FROM=${dir}/demo -D TO=${dir}/bin "-D FILES=图库.TIL|MAP001.map"
          -P ${SCRIPT}
  RESULT_VARIABLE rc)
file(READ "${dir}/bin/图库.TIL" library)
file(READ "${dir}/bin/MAP001.map" level)
file(REMOVE_RECURSE "${dir}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the copy failed: ${rc}")
endif()
if(NOT library STREQUAL "the user's library")
  message(FATAL_ERROR "the user's library was overwritten: ${library}")
endif()
if(NOT level STREQUAL "demo level")
  message(FATAL_ERROR "the missing level was not copied: ${level}")
endif()
