cmake_policy(SET CMP0057 NEW)
# Fails when PROGRAM's dynamic section names one of the libraries in REFUSED: those are loaded on
# first use, so the dynamic linker mustn't load them (and all they pull in) before main().
#   cmake -DREADELF=<readelf> -DPROGRAM=<file> "-DREFUSED=libfoo.so.1;..." -P needed.cmake
if(NOT READELF OR NOT PROGRAM OR NOT REFUSED)
  message(FATAL_ERROR "usage: cmake -DREADELF=<readelf> -DPROGRAM=<file> \"-DREFUSED=a;b;...\" -P needed.cmake")
endif()
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
if(failed OR NOT entries)
  message(FATAL_ERROR "readelf found no libraries that ${PROGRAM} needs")
endif()
foreach(entry ${entries})
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" library "${entry}")
  if(library IN_LIST REFUSED)
    message(FATAL_ERROR "${PROGRAM} needs ${library} at its start")
  endif()
endforeach()
