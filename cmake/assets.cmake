# The asset table: tbn_asset_tool packs app/src and the npm files that app/vendor.json names into a
# blob of brotli streams and a generated source (sorted keys, the policy's script digests), built
# into tbn_platform. The tool fails the build when a page loads a path the table lacks.
find_package(OpenSSL REQUIRED)
pkg_check_modules(TBN_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(TBN_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

add_executable(tbn_asset_tool ${CMAKE_SOURCE_DIR}/tools/assets/main.cpp ${CMAKE_SOURCE_DIR}/tools/assets/scan.cpp)
target_link_libraries(tbn_asset_tool PRIVATE PkgConfig::TBN_BROTLIENC OpenSSL::Crypto nlohmann_json::nlohmann_json
                                             Threads::Threads)

set(TBN_ASSETS_DIR ${CMAKE_BINARY_DIR}/generated/assets)
# The map's tile hosts are build settings; the page reads them from a file the build makes.
set(TBN_BUILT_PAGES_DIR ${CMAKE_BINARY_DIR}/generated/pages)
configure_file(${CMAKE_SOURCE_DIR}/cmake/map-hosts.json.in ${TBN_BUILT_PAGES_DIR}/map-hosts.json @ONLY)
# The depfile lists every file and folder the tool read, so an added, removed or changed page reruns it.
add_custom_command(
  OUTPUT ${TBN_ASSETS_DIR}/asset_table.cpp ${TBN_ASSETS_DIR}/assets.bin
  COMMAND tbn_asset_tool --src ${CMAKE_SOURCE_DIR}/app/src --modules ${CMAKE_SOURCE_DIR}/app/node_modules
          --manifest ${CMAKE_SOURCE_DIR}/app/vendor.json --out ${TBN_ASSETS_DIR} --pages ${TBN_BUILT_PAGES_DIR}
          --depfile ${TBN_ASSETS_DIR}/assets.d
  DEPENDS tbn_asset_tool ${CMAKE_SOURCE_DIR}/app/vendor.json
  DEPFILE ${TBN_ASSETS_DIR}/assets.d
  COMMENT "Packing the web assets"
  VERBATIM)
target_sources(tbn_platform PRIVATE ${TBN_ASSETS_DIR}/asset_table.cpp)
target_link_libraries(tbn_platform PUBLIC PkgConfig::TBN_BROTLIDEC)

# The platform tests build small tables of their own and run the tool on broken trees; the
# benchmark serves from the real table. Their targets are made later in the main list.
function(tbn_assets_wire_tests)
  if(TARGET tbn_platform_tests)
    target_link_libraries(tbn_platform_tests PRIVATE PkgConfig::TBN_BROTLIENC OpenSSL::Crypto)
    target_compile_definitions(tbn_platform_tests PRIVATE TBN_ASSET_TOOL="$<TARGET_FILE:tbn_asset_tool>"
                                                          TBN_APP_DIR="${CMAKE_SOURCE_DIR}/app")
    add_dependencies(tbn_platform_tests tbn_asset_tool)
  endif()
endfunction()
cmake_language(DEFER CALL tbn_assets_wire_tests)
