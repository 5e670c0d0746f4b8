# The link module's outside libraries (libcurl, ICU, libsecret, libqrencode for the monitor's QR
# code), and the tests that need a Secret Service of their own: each run gets a private session bus
# with a throwaway GNOME keyring.
# libcurl is dlopened by the first request (net/curl_library.h), so the program reads only its header;
# the test programs that set options on its handles link it themselves.
find_package(CURL REQUIRED)
pkg_check_modules(TBN_SECRET REQUIRED IMPORTED_TARGET libsecret-1 glib-2.0)
target_link_libraries(tbn_platform PRIVATE PkgConfig::TBN_SECRET)
pkg_check_modules(TBN_QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_include_directories(tbn_modules PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(tbn_modules PRIVATE ICU::uc PkgConfig::TBN_QRENCODE ${CMAKE_DL_LIBS})

if(NOT TBN_UNIT_ONLY)
  find_package(GTest REQUIRED)
  find_program(TBN_DBUS_RUN_SESSION dbus-run-session REQUIRED)
  find_program(TBN_GNOME_KEYRING gnome-keyring-daemon REQUIRED)
  find_program(TBN_DBUS_SEND dbus-send REQUIRED)
  # The keyring's files and control socket go to a folder of the run's own.
  set(TBN_KEYRING_SCRIPT [=[
keyring=$(mktemp -d)
export XDG_DATA_HOME=$keyring XDG_RUNTIME_DIR=$keyring
echo -n throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
# The daemon takes its bus name a moment after --unlock returns: a program that asked before would
# have the bus start a second daemon, whose keyring is locked and asks for a password at a prompt.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
unlocked() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'
}
for _ in $(seq 600)
do
  owned && unlocked && break
  sleep 0.1
done
"$@"
status=$?
rm -rf "$keyring"
exit $status
]=])
  file(GLOB link_e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/link/*.cpp)
  add_executable(tbn_link_e2e_tests ${link_e2e_sources})
  target_include_directories(tbn_link_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tbn_link_e2e_tests PRIVATE tbn_modules tbn_build_paths GTest::gtest GTest::gtest_main)
  add_dependencies(tbn_link_e2e_tests tbn-harness)
  add_test(NAME link_e2e COMMAND ${TBN_DBUS_RUN_SESSION} -- bash -c "${TBN_KEYRING_SCRIPT}" link_e2e
                                 $<TARGET_FILE:tbn_link_e2e_tests>)
  set_tests_properties(link_e2e PROPERTIES TIMEOUT 600)
endif()
