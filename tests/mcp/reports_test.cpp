// What a command prints is passed on whatever its shape: a stand-in for deskhand next to a copy of the
// server records the arguments it was given and answers a set text with a set status, so that wait_still's
// command line and the way its reports come back are checked whatever deskhand's report holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/mcp/mcp_support.h"

namespace {

using mcp_support::resultText;
using mcp_support::toolCall;
using nlohmann::json;

struct StandIn {
  std::string server;
  std::string dir;
};

StandIn recordingStandIn() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing_support::tempDir()) / "recording";
  fs::create_directories(dir);
  fs::copy_file(testing_support::programPath("deskhand-mcp-sim"), dir / "deskhand-mcp-sim");
  const fs::path script = dir / "deskhand-sim";
  std::ofstream(script) << "#!/bin/sh\n"
                           "cd '"
                        << dir.string()
                        << "'\n"
                           "printf '%s\\n' \"$@\" > args\n"
                           "cat answer\n"
                           "exit $(cat status)\n";
  fs::permissions(script, fs::perms::owner_all);
  return {(dir / "deskhand-mcp-sim").string(), dir.string()};
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) out.push_back(line);
  return out;
}

TEST(McpReports, WaitStillRunsItsCommandLineAndPassesItsReportOnAFailureToo) {
  const StandIn standIn = recordingStandIn();
  struct Case {
    json arguments;
    std::vector<std::string> commandLine;
    std::string answer;
    int status;
    bool isError;
    std::string text;
  };
  const std::vector<Case> cases = {
      {json::object(),
       {"wait-still"},
       R"({"settled":true,"waitedMs":300})",
       0,
       false,
       R"({"settled":true,"waitedMs":300})"},
      {{{"timeout_seconds", 0.5},
        {"quiet_ms", 150},
        {"region", {{"x", -10}, {"y", 20.5}, {"width", 300}, {"height", 40}}}},
       {"wait-still", "--timeout", "0.5", "--quiet-ms", "150", "--region", "-10", "20.5", "300", "40"},
       R"({"settled":false,"waitedMs":500})",
       1,
       true,
       R"({"settled":false,"waitedMs":500})"},
      {json::object(),
       {"wait-still"},
       R"({"error":"Failed to capture the screen"})",
       1,
       true,
       "Failed to capture the screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump() + " answered " + c.answer);
    std::ofstream(standIn.dir + "/answer", std::ios::trunc) << c.answer << "\n";
    std::ofstream(standIn.dir + "/status", std::ios::trunc) << c.status << "\n";
    mcp_support::LiveServer server(standIn.server, {});
    server.send(toolCall(1, "wait_still", c.arguments));
    auto reply = server.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], c.isError) << reply->dump();
    EXPECT_EQ(resultText(*reply), c.text);
    EXPECT_EQ(lines(standIn.dir + "/args"), c.commandLine);
    EXPECT_EQ(server.finish(), 0);
  }
}

}  // namespace
