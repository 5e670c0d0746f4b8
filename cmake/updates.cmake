# The updates' end-to-end tests: the harness with a Secret Service of its own (the keyring
# wrapper of link.cmake) and the fake site. The recorder stands for the new program an update starts.
if(NOT TBN_UNIT_ONLY)
  file(GLOB updates_e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/updates/*.cpp)
  add_executable(tbn-args-recorder tests/e2e/updates/recorder/args_recorder.cpp)
  add_executable(tbn_updates_e2e_tests ${updates_e2e_sources})
  target_include_directories(tbn_updates_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tbn_updates_e2e_tests PRIVATE tbn_build_paths nlohmann_json::nlohmann_json GTest::gtest
                                                      GTest::gtest_main PkgConfig::TBN_ZIP ZLIB::ZLIB)
  add_dependencies(tbn_updates_e2e_tests tbn-harness tbn-args-recorder)
  add_test(NAME updates_e2e COMMAND ${TBN_DBUS_RUN_SESSION} -- bash -c "${TBN_KEYRING_SCRIPT}" updates_e2e
                                    $<TARGET_FILE:tbn_updates_e2e_tests>)
  set_tests_properties(updates_e2e PROPERTIES TIMEOUT 600)
endif()
