# The Debian package, made from the normal build: tests/packaging/package_test.sh, on the private desktop
# for its last check. Not in sanitizer builds, whose programs are not the ones shipped.
if(NOT VELMORA_SANITIZE)
  add_test(NAME package_deb
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session -- bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
      ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS linux TIMEOUT 600)
endif()
