# The application icons: each design of app/src/app-icons/ rendered at 32 and 64 px by rsvg-convert
# (Debian's librsvg2-bin) and built into tbn_modules, in the order of icons.json.
find_program(TBN_RSVG_CONVERT rsvg-convert REQUIRED)
set(TBN_APP_ICONS_SRC ${CMAKE_SOURCE_DIR}/app/src/app-icons)
set(TBN_APP_ICONS_DIR ${CMAKE_BINARY_DIR}/generated/app-icons)
file(READ ${TBN_APP_ICONS_SRC}/icons.json TBN_APP_ICONS_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TBN_APP_ICONS_SRC}/icons.json)
string(JSON TBN_APP_ICON_COUNT LENGTH ${TBN_APP_ICONS_JSON})
math(EXPR TBN_APP_ICON_LAST "${TBN_APP_ICON_COUNT} - 1")
set(TBN_APP_ICON_IDS)
set(TBN_APP_ICON_PNGS)
foreach(i RANGE ${TBN_APP_ICON_LAST})
  string(JSON id GET ${TBN_APP_ICONS_JSON} ${i} id)
  list(APPEND TBN_APP_ICON_IDS ${id})
  foreach(size 32 64)
    set(png ${TBN_APP_ICONS_DIR}/${id}-${size}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TBN_APP_ICONS_DIR}
      COMMAND ${TBN_RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png}
              ${TBN_APP_ICONS_SRC}/${id}.svg
      DEPENDS ${TBN_APP_ICONS_SRC}/${id}.svg
      VERBATIM)
    list(APPEND TBN_APP_ICON_PNGS ${png})
  endforeach()
endforeach()
string(JOIN "," TBN_APP_ICON_ID_TEXT ${TBN_APP_ICON_IDS})
add_custom_command(
  OUTPUT ${TBN_APP_ICONS_DIR}/app_icons.cpp
  COMMAND ${CMAKE_COMMAND} -DIDS=${TBN_APP_ICON_ID_TEXT} -DDIR=${TBN_APP_ICONS_DIR}
          -DOUT=${TBN_APP_ICONS_DIR}/app_icons.cpp -P ${CMAKE_SOURCE_DIR}/cmake/embed_app_icons.cmake
  DEPENDS ${TBN_APP_ICON_PNGS} ${CMAKE_SOURCE_DIR}/cmake/embed_app_icons.cmake
  COMMENT "Building the application icons in"
  VERBATIM)
target_sources(tbn_modules PRIVATE ${TBN_APP_ICONS_DIR}/app_icons.cpp)
