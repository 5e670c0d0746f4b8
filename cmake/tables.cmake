# The reference tables in data/ are assembled into the program with .incbin. Neither the compiler's
# dependency list nor ccache sees such inputs, so each embedding source is tied to its files here:
# Ninja rebuilds it when they change, and a digest of their contents on its command line keeps
# ccache from reusing an object made from older tables.
set(TBN_TABLES_DIR ${CMAKE_SOURCE_DIR}/data)

function(tbn_embed_tables source)
  set(paths)
  set(contents "")
  foreach(file ${ARGN})
    set(path ${TBN_TABLES_DIR}/${file})
    list(APPEND paths ${path})
    file(SHA256 ${path} digest)
    string(APPEND contents ${digest})
  endforeach()
  string(SHA256 digest "${contents}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} PROPERTIES
    OBJECT_DEPENDS "${paths}"
    COMPILE_DEFINITIONS "TBN_TABLES_DIR=\"${TBN_TABLES_DIR}\";TBN_TABLES_DIGEST=${digest}")
endfunction()

tbn_embed_tables(src/airports/airports_data.cpp airports.tsv runways.tsv)
tbn_embed_tables(src/briefing/routes_data.cpp
  routes.tsv airlines.tsv fleets.tsv families.tsv icao_types.tsv aircraft_classes.tsv performance.tsv)
