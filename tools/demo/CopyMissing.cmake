# cmake -D FROM=dir -D TO=dir -D FILES=a|b|... -P CopyMissing.cmake
# Copies each listed file from FROM into TO unless TO already has a file of that name.
string(REPLACE "|" ";" files "${FILES}")
file(MAKE_DIRECTORY ${TO})
foreach(f IN LISTS files)
  if(NOT EXISTS "${TO}/${f}")
    file(COPY_FILE "${FROM}/${f}" "${TO}/${f}")
    message(STATUS "Demo file added: ${TO}/${f}")
  endif()
endforeach()
