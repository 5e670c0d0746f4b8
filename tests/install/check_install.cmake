cmake_policy(SET CMP0057 NEW)
# Installs the build under PREFIX and checks what a desktop finds there: the program, its share
# folder, a valid desktop entry naming the icon, and the icon in the hicolor sizes.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE failed
                OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(entry ${PREFIX}/share/applications/${APP_ID}.desktop)
foreach(path bin/tailbeacon share/${APP_ID} share/applications/${APP_ID}.desktop
             share/icons/hicolor/32x32/apps/${APP_ID}.png share/icons/hicolor/64x64/apps/${APP_ID}.png
             share/icons/hicolor/scalable/apps/${APP_ID}.svg)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "the install lacks ${path}")
  endif()
endforeach()
execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE invalid)
if(invalid)
  message(FATAL_ERROR "desktop-file-validate refused ${entry}")
endif()
file(STRINGS ${entry} lines)
foreach(wanted "Icon=${APP_ID}" "StartupWMClass=${APP_ID}" "Exec=tailbeacon")
  if(NOT wanted IN_LIST lines)
    message(FATAL_ERROR "${entry} lacks the line ${wanted}")
  endif()
endforeach()
