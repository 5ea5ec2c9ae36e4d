# The Debian package, made from the normal build: tests/packaging/package_test.sh, on the private desktop
# for its last check. Not in sanitizer builds, whose programs are not the ones shipped.
if(NOT VELMORA_SANITIZE)
  add_test(NAME package_deb
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session -- bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
      ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS linux TIMEOUT 600)
endif()

# deskhand-mcp's systemd user unit, installed into a scratch prefix and checked by systemd-analyze verify,
# which needs no running systemd: tests/packaging/systemd_unit_test.sh.
add_test(NAME mcp_systemd_unit COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/systemd_unit_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(mcp_systemd_unit PROPERTIES LABELS "sim;mcp" SKIP_RETURN_CODE 77 TIMEOUT 300)
