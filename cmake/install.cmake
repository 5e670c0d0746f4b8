# `cmake --install`: the program, its share folder, the desktop entry and the classic icon in the
# hicolor theme under the application identifier, which the entry's Icon= names.
include(GNUInstallDirs)
configure_file(${CMAKE_SOURCE_DIR}/data/desktop/app.desktop.in ${CMAKE_BINARY_DIR}/generated/${TBN_APP_ID}.desktop
               @ONLY)
install(TARGETS tailbeacon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/${TBN_APP_ID})
install(FILES ${CMAKE_BINARY_DIR}/generated/${TBN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 64)
  install(FILES ${TBN_APP_ICONS_DIR}/classic-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TBN_APP_ID}.png)
endforeach()
install(FILES ${TBN_APP_ICONS_SRC}/classic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TBN_APP_ID}.svg)

# The entry as desktop-file-validate (Debian's desktop-file-utils) reads it, and what an install lays
# out under a prefix of its own.
find_program(TBN_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
add_test(NAME desktop_entry_valid COMMAND ${TBN_DESKTOP_FILE_VALIDATE} ${CMAKE_BINARY_DIR}/generated/${TBN_APP_ID}.desktop)
add_test(NAME install_layout
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/Testing/install
                 -DAPP_ID=${TBN_APP_ID} -DVALIDATE=${TBN_DESKTOP_FILE_VALIDATE} -P
                 ${CMAKE_SOURCE_DIR}/tests/install/check_install.cmake)
