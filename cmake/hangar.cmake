# The photo service speaks only https, so its tests need a TLS fake (OpenSSL) and the test-only
# client hook that routes the program's https transfers to it; neither reaches the program.
find_package(OpenSSL REQUIRED)
if(TARGET tbn_hangar_tests)
  target_sources(tbn_hangar_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/tls_client_hook.cpp)
  target_link_libraries(tbn_hangar_tests PRIVATE CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
endif()
if(NOT TBN_UNIT_ONLY)
  target_sources(tbn-harness PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/tls_client_hook.cpp)
  target_include_directories(tbn-harness PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tbn-harness PRIVATE CURL::libcurl)
  target_link_libraries(tbn_e2e_tests PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
