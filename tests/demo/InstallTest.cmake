# cmake -D BUILD=<build folder> -D EDITOR=ON|OFF -P InstallTest.cmake
# Installs into a fresh folder twice: the programs and the demo content land in one folder, and
# the second install keeps a level the user put there under another letter case and the
# library the user changed.
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(prefix "${dir}/Ordrake")

function(fail)
  file(REMOVE_RECURSE "${dir}")
  message(FATAL_ERROR ${ARGN})
endfunction()

function(install_into where)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${where}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("the install failed: ${out}")
  endif()
endfunction()

install_into(${prefix})
set(programs Ordrake)
if(EDITOR)
  list(APPEND programs Pavimo)
endif()
foreach(p ${programs})
  execute_process(COMMAND test -f "${prefix}/${p}" -a -x "${prefix}/${p}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("the program ${p} is not in ${prefix}")
  endif()
endforeach()
foreach(f 图库.TIL MAP001.map MAP002.map MAP003.map 背景音乐.wav 操作帮助.TXT 背景1.BMP)
  if(NOT EXISTS "${prefix}/${f}")
    fail("the demo file ${f} is not in ${prefix}")
  endif()
endforeach()

# The user's own files, one under another letter case.
file(REMOVE "${prefix}/MAP001.map")
file(WRITE "${prefix}/map001.MAP" "the user's level")
file(WRITE "${prefix}/图库.TIL" "the user's library")
install_into(${prefix})
if(EXISTS "${prefix}/MAP001.map")
  fail("the demo's MAP001.map was added beside the user's map001.MAP")
endif()
file(READ "${prefix}/map001.MAP" level)
file(READ "${prefix}/图库.TIL" library)
if(NOT level STREQUAL "the user's level" OR NOT library STREQUAL "the user's library")
  fail("the install replaced the user's files")
endif()
file(REMOVE_RECURSE "${dir}")
