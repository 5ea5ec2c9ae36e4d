# Read by ctest after the MCP server's discovered tests are added: labels them "mcp" as well as "sim", so
# that `ctest -L mcp` runs every test of the server (gtest_discover_tests takes one value per property).
foreach(test IN LISTS mcp_tests_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "sim;mcp")
endforeach()
