# The account's end-to-end tests: the harness with a Secret Service of its own (the keyring wrapper
# of link.cmake) and without one.
if(NOT TBN_UNIT_ONLY)
  file(GLOB account_e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/account/*.cpp)
  add_executable(tbn_account_e2e_tests ${account_e2e_sources})
  target_include_directories(tbn_account_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tbn_account_e2e_tests PRIVATE tbn_build_paths nlohmann_json::nlohmann_json
                                                      GTest::gtest GTest::gtest_main)
  add_dependencies(tbn_account_e2e_tests tbn-harness)
  add_test(NAME account_e2e COMMAND ${TBN_DBUS_RUN_SESSION} -- bash -c "${TBN_KEYRING_SCRIPT}" account_e2e
                                    $<TARGET_FILE:tbn_account_e2e_tests>)
  set_tests_properties(account_e2e PROPERTIES TIMEOUT 600)
endif()
