# The asset table: tbn_asset_tool packs app/src and the npm files that app/vendor.json names into a
# blob of brotli streams and a generated source (sorted keys, the policy's script digests), built
# into tbn_platform. The tool fails the build when a page loads a path the table lacks.
find_package(OpenSSL REQUIRED)
pkg_check_modules(TBN_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(TBN_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

add_executable(tbn_asset_tool ${CMAKE_SOURCE_DIR}/tools/assets/main.cpp ${CMAKE_SOURCE_DIR}/tools/assets/scan.cpp)
target_link_libraries(tbn_asset_tool PRIVATE PkgConfig::TBN_BROTLIENC OpenSSL::Crypto nlohmann_json::nlohmann_json
                                             Threads::Threads)

# The icon font goes in cut to the icons the pages name (tools/icons/cut_icons.py); fontTools does the
# cut, so the build looks for a Python 3 that has it (Debian's python3-fonttools, which brings brotli).
set(TBN_FONT_PYTHON "" CACHE FILEPATH "A Python 3 with fontTools and brotli, to cut the icon font")
if(NOT TBN_FONT_PYTHON)
  find_program(TBN_PATH_PYTHON3 python3)
  foreach(candidate IN ITEMS ${TBN_PATH_PYTHON3} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import fontTools.subset, brotli" RESULT_VARIABLE failed OUTPUT_QUIET
                    ERROR_QUIET)
    if(NOT failed)
      set(TBN_FONT_PYTHON ${candidate} CACHE FILEPATH "A Python 3 with fontTools and brotli, to cut the icon font"
                                             FORCE)
      break()
    endif()
  endforeach()
  if(NOT TBN_FONT_PYTHON)
    message(FATAL_ERROR "Cutting the icon font needs a Python 3 with fontTools and brotli: "
                        "install python3-fonttools (scripts/setup does) or set TBN_FONT_PYTHON")
  endif()
endif()
set(TBN_ICON_FONT_KEY vendor/fonts/material-symbols-rounded.ttf)
file(READ ${CMAKE_SOURCE_DIR}/app/vendor.json TBN_VENDOR_JSON)
string(JSON TBN_ICON_FONT_FROM GET ${TBN_VENDOR_JSON} files ${TBN_ICON_FONT_KEY})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/vendor.json)
set(TBN_ICON_FONT ${CMAKE_BINARY_DIR}/generated/fonts/material-symbols-rounded.ttf)
add_custom_command(
  OUTPUT ${TBN_ICON_FONT}
  COMMAND ${TBN_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/tools/icons/cut_icons.py --font
          ${CMAKE_SOURCE_DIR}/app/node_modules/${TBN_ICON_FONT_FROM} --src ${CMAKE_SOURCE_DIR}/app/src --extra
          ${CMAKE_SOURCE_DIR}/app/icon-names.txt --out ${TBN_ICON_FONT} --depfile ${TBN_ICON_FONT}.d
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/icons/cut_icons.py ${CMAKE_SOURCE_DIR}/app/icon-names.txt
  DEPFILE ${TBN_ICON_FONT}.d
  COMMENT "Cutting the icon font to the icons the pages name"
  VERBATIM)

# The text faces go in unpacked from the package's WOFF2 (woff2_decompress, Debian's woff2): a web view
# unpacks WOFF2 on its main thread as each page starts, some 50 ms of it, where the program's own
# table unpacks its brotli streams on a thread of its own.
find_program(TBN_WOFF2_DECOMPRESS woff2_decompress REQUIRED)
set(TBN_MADE_FONTS --made ${TBN_ICON_FONT_KEY}=${TBN_ICON_FONT})
set(TBN_UNPACKED_FONTS)
foreach(face IN ITEMS google-sans-flex-latin google-sans-flex-latin-ext)
  string(JSON from GET ${TBN_VENDOR_JSON} files vendor/fonts/${face}.ttf)
  set(packed ${CMAKE_BINARY_DIR}/generated/fonts/${face}.woff2)
  set(unpacked ${CMAKE_BINARY_DIR}/generated/fonts/${face}.ttf)
  add_custom_command(
    OUTPUT ${unpacked}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/app/node_modules/${from} ${packed}
    COMMAND ${TBN_WOFF2_DECOMPRESS} ${packed}
    DEPENDS ${CMAKE_SOURCE_DIR}/app/node_modules/${from}
    COMMENT "Unpacking ${face}'s WOFF2"
    VERBATIM)
  list(APPEND TBN_MADE_FONTS --made vendor/fonts/${face}.ttf=${unpacked})
  list(APPEND TBN_UNPACKED_FONTS ${unpacked})
endforeach()

# The main page's modules go in bundled (tools/bundle/bundle.mjs, with app/node_modules' esbuild): a
# few files for the engine to fetch, parse and link instead of a hundred modules. app/src stays as it
# is for the other pages and the page tests.
find_program(TBN_NODE node REQUIRED)
set(TBN_BUNDLE_DIR ${CMAKE_BINARY_DIR}/generated/bundle)
add_custom_command(
  OUTPUT ${TBN_BUNDLE_DIR}/app.js
  COMMAND ${TBN_NODE} ${CMAKE_SOURCE_DIR}/tools/bundle/bundle.mjs --src ${CMAKE_SOURCE_DIR}/app/src --modules
          ${CMAKE_SOURCE_DIR}/app/node_modules --out ${TBN_BUNDLE_DIR} --depfile ${TBN_BUNDLE_DIR}.d
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/bundle/bundle.mjs ${CMAKE_SOURCE_DIR}/app/package-lock.json
  DEPFILE ${TBN_BUNDLE_DIR}.d
  COMMENT "Bundling the main page's modules"
  VERBATIM)

set(TBN_ASSETS_DIR ${CMAKE_BINARY_DIR}/generated/assets)
# The map's tile hosts and the site's address are build settings; the pages read them from files
# the build makes.
set(TBN_BUILT_PAGES_DIR ${CMAKE_BINARY_DIR}/generated/pages)
configure_file(${CMAKE_SOURCE_DIR}/cmake/map-hosts.json.in ${TBN_BUILT_PAGES_DIR}/map-hosts.json @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/site.json.in ${TBN_BUILT_PAGES_DIR}/site.json @ONLY)
# The depfile lists every file and folder the tool read, so an added, removed or changed page reruns it.
add_custom_command(
  OUTPUT ${TBN_ASSETS_DIR}/asset_table.cpp ${TBN_ASSETS_DIR}/assets.bin
  COMMAND tbn_asset_tool --src ${CMAKE_SOURCE_DIR}/app/src --modules ${CMAKE_SOURCE_DIR}/app/node_modules
          --manifest ${CMAKE_SOURCE_DIR}/app/vendor.json --out ${TBN_ASSETS_DIR} --bundle ${TBN_BUNDLE_DIR}
          --pages ${TBN_BUILT_PAGES_DIR} ${TBN_MADE_FONTS} --depfile ${TBN_ASSETS_DIR}/assets.d
  DEPENDS tbn_asset_tool ${CMAKE_SOURCE_DIR}/app/vendor.json ${TBN_ICON_FONT} ${TBN_UNPACKED_FONTS}
          ${TBN_BUNDLE_DIR}/app.js
  DEPFILE ${TBN_ASSETS_DIR}/assets.d
  COMMENT "Packing the web assets"
  VERBATIM)
target_sources(tbn_platform PRIVATE ${TBN_ASSETS_DIR}/asset_table.cpp)
target_link_libraries(tbn_platform PUBLIC PkgConfig::TBN_BROTLIDEC)

# The platform tests build small tables of their own and run the tool on broken trees; the
# benchmark serves from the real table. Their targets are made later in the main list. The icon
# font's cut is tested on small page trees.
function(tbn_assets_wire_tests)
  if(TARGET tbn_platform_tests)
    target_link_libraries(tbn_platform_tests PRIVATE tbn_build_paths PkgConfig::TBN_BROTLIENC OpenSSL::Crypto)
    add_dependencies(tbn_platform_tests tbn_asset_tool)
  endif()
  add_test(NAME icon_font_cut COMMAND ${TBN_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/tests/unit/icons/test_cut_icons.py -v)
  set_tests_properties(icon_font_cut PROPERTIES TIMEOUT 120)
endfunction()
cmake_language(DEFER CALL tbn_assets_wire_tests)
