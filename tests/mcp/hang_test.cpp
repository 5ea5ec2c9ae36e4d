// Commands that never answer: a stand-in for deskhand that starts a helper and waits forever sits next
// to a copy of the server, which finds its programs beside itself. The server must keep answering while
// such a command runs, stop it with everything it started when its bound passes or the call is cancelled,
// and answer a stopped call as a tool error (a cancelled one not at all).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/mcp/mcp_support.h"

namespace {

using mcp_support::LiveServer;
using mcp_support::processGone;
using mcp_support::request;
using mcp_support::resultText;
using mcp_support::toolCall;
using nlohmann::json;

struct StandIn {
  std::string server;   // the copy of deskhand-mcp-sim
  std::string pidList;  // one line per helper the stand-in started
};

StandIn hangingStandIn(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing_support::tempDir()) / name;
  fs::create_directories(dir);
  StandIn standIn{(dir / "deskhand-mcp-sim").string(), (dir / "helpers").string()};
  fs::copy_file(testing_support::programPath("deskhand-mcp-sim"), standIn.server);
  const fs::path script = dir / "deskhand-sim";
  std::ofstream(script) << "#!/bin/sh\n"
                           "sleep 600 &\n"
                           "echo $! >> '"
                        << standIn.pidList << "'\nwait\n";
  fs::permissions(script, fs::perms::owner_all);
  return standIn;
}

std::vector<pid_t> helpers(const StandIn& standIn) {
  std::vector<pid_t> pids;
  std::ifstream list(standIn.pidList);
  for (pid_t pid; list >> pid;) pids.push_back(pid);
  return pids;
}

// The stand-in has started its helper: the call is running, not queued.
bool waitForHelpers(const StandIn& standIn, std::size_t count) {
  for (int i = 0; i < 600; ++i) {
    if (helpers(standIn).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool allGone(const std::vector<pid_t>& pids) {
  // SIGKILL has been sent by the time the server answers; the kernel may take a moment to finish the job.
  for (int i = 0; i < 200; ++i) {
    bool gone = true;
    for (pid_t pid : pids) gone = gone && processGone(pid);
    if (gone) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

TEST(McpHungCommands, ACallPastItsBoundIsStoppedWithWhatItStartedAndAnsweredAsAToolError) {
  StandIn standIn = hangingStandIn("bound");
  LiveServer server(standIn.server, {"--timeout", "0.5"});
  server.send(toolCall(1, "click", {{"x", 1}, {"y", 2}, {"hold_seconds", 0.25}}));
  auto reply = server.next();
  ASSERT_TRUE(reply) << "no answer to a hung call";
  EXPECT_EQ((*reply)["id"], 1);
  EXPECT_EQ((*reply)["result"]["isError"], true) << reply->dump();
  EXPECT_EQ(resultText(*reply), "deskhand-sim click did not finish within 0.75 s and was stopped");
  ASSERT_EQ(helpers(standIn).size(), 1u);
  EXPECT_TRUE(allGone(helpers(standIn)));
  // The next call runs as usual.
  server.send(request(2, "ping"));
  auto pong = server.next();
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["id"], 2);
  EXPECT_EQ(server.finish(), 0);
}

TEST(McpHungCommands, TheServerAnswersWhileACommandHangsAndCancellationStopsItWithoutAReply) {
  StandIn standIn = hangingStandIn("cancel");
  LiveServer server(standIn.server, {"--timeout", "600"});
  server.send(toolCall("running", "click", {{"x", 1}, {"y", 2}}));
  ASSERT_TRUE(waitForHelpers(standIn, 1));
  server.send(toolCall("queued", "click", {{"x", 3}, {"y", 4}}));
  server.send(request(1, "ping"));
  auto pong = server.next();
  ASSERT_TRUE(pong) << "the server stopped answering while a command hangs";
  EXPECT_EQ((*pong)["id"], 1);

  // A queued call is dropped without ever running; the running one is stopped.
  server.send(mcp_support::notification("notifications/cancelled", {{"requestId", "queued"}, {"reason", "test"}}));
  server.send(mcp_support::notification("notifications/cancelled", {{"requestId", "running"}}));
  server.send(request(2, "ping"));
  auto second = server.next();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["id"], 2) << second->dump();
  EXPECT_TRUE(allGone(helpers(standIn)));
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(helpers(standIn).size(), 1u) << "the cancelled queued call ran";
  // Nothing more came: neither cancelled call was answered.
  EXPECT_FALSE(server.next());
}

}  // namespace
