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

using mcp_support::allGone;
using mcp_support::hangingStandIn;
using mcp_support::helpers;
using mcp_support::LiveServer;
using mcp_support::request;
using mcp_support::resultText;
using mcp_support::StandIn;
using mcp_support::toolCall;
using mcp_support::waitForHelpers;
using nlohmann::json;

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
