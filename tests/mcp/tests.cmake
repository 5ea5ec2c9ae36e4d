# The MCP server's tests, all labelled mcp too. Protocol and tools over the simulated desktop (C++, label sim);
# the official TypeScript SDK client against the real desktop over stdio and HTTP (node, label linux), after
# `npm ci` from the lock file.
file(GLOB mcp_test_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(mcp_tests ${mcp_test_src})
# With the sanitizers' instrumentation GCC 12 takes an optional inside Boost.Beast's response parser, which
# the HTTP tests use as clients, for maybe uninitialized: a false positive in the library's header.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/mcp/http_test.cpp PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
target_link_libraries(mcp_tests PRIVATE test_support deskhand_mcp_core platform_sim common GTest::gtest_main)
add_dependencies(mcp_tests deskhand-mcp-sim deskhand-sim soundpick-sim)
gtest_discover_tests(mcp_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS sim)
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_LIST_DIR}/labels.cmake)

if(NOT VELMORA_BACKEND STREQUAL "linux")
  return()
endif()
set(mcp_client_dir ${CMAKE_BINARY_DIR}/mcp-client)
add_test(NAME mcp_client_setup COMMAND ${CMAKE_CURRENT_LIST_DIR}/setup-client.sh ${mcp_client_dir})
set_tests_properties(mcp_client_setup PROPERTIES FIXTURES_SETUP mcp_client LABELS "linux;mcp" TIMEOUT 600)
add_test(NAME mcp_client
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session -- node --test ${mcp_client_dir}/client.test.mjs)
set_tests_properties(mcp_client PROPERTIES FIXTURES_REQUIRED mcp_client LABELS "linux;mcp" TIMEOUT 600
  ENVIRONMENT "VELMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
# The same SDK's Streamable HTTP client against deskhand-mcp --http on loopback.
add_test(NAME mcp_http_client
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/desktop-session -- node --test ${mcp_client_dir}/http-client.test.mjs)
set_tests_properties(mcp_http_client PROPERTIES FIXTURES_REQUIRED mcp_client LABELS "linux;mcp" TIMEOUT 600
  ENVIRONMENT "VELMORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
