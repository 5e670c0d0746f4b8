# The client library is loaded at run time (dlopen). The sim tests load a fake of it, built here as
# shared libraries named like the real one: one with every entry point, and two that lack one each,
# for the loader's refusal and for a library that can't tell packet ids.
target_link_libraries(tbn_platform PRIVATE ${CMAKE_DL_LIBS})

set(TBN_SIMCONNECT_FAKE_DIR ${CMAKE_BINARY_DIR}/simconnect_fake)
function(tbn_simconnect_fake target folder)
  add_library(${target} SHARED ${CMAKE_SOURCE_DIR}/tests/fakes/simconnect_fake/fake_simconnect.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME SimConnect
                                             LIBRARY_OUTPUT_DIRECTORY ${TBN_SIMCONNECT_FAKE_DIR}/${folder})
endfunction()
tbn_simconnect_fake(tbn_simconnect_fake full)
tbn_simconnect_fake(tbn_simconnect_fake_no_ids no_packet_ids TBN_FAKE_NO_PACKET_IDS)
tbn_simconnect_fake(tbn_simconnect_fake_no_transmit no_transmit TBN_FAKE_NO_TRANSMIT)

# The test program is made later in the main list.
function(tbn_simconnect_wire_tests)
  if(TARGET tbn_sim_tests)
    target_link_libraries(tbn_sim_tests PRIVATE tbn_build_paths)
    add_dependencies(tbn_sim_tests tbn_simconnect_fake tbn_simconnect_fake_no_ids tbn_simconnect_fake_no_transmit)
  endif()
endfunction()
cmake_language(DEFER CALL tbn_simconnect_wire_tests)
