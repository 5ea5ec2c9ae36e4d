# The MCP server's tests. Protocol and tools over the simulated desktop (C++, label sim); the official
# TypeScript SDK client against the real desktop (node, label linux), after `npm ci` from the lock file.
file(GLOB mcp_test_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(mcp_tests ${mcp_test_src})
target_link_libraries(mcp_tests PRIVATE test_support deskhand_mcp_core platform_sim common GTest::gtest_main)
add_dependencies(mcp_tests deskhand-mcp-sim deskhand-sim soundpick-sim)
gtest_discover_tests(mcp_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS sim)
