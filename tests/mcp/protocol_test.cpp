// deskhand-mcp's JSON-RPC over stdio: the handshake, the standard errors for what is not a valid request,
// batches, very long lines and input that ends mid-message. Whatever comes in, every line out is JSON-RPC
// and the server goes on answering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deskhand-mcp/json_rpc.h"
#include "tests/mcp/mcp_support.h"

namespace {

using mcp_support::converse;
using mcp_support::replyTo;
using mcp_support::request;
using mcp_support::toolCall;
using nlohmann::json;

json initialize(const json& id, const std::string& version) {
  return request(id, "initialize",
                 {{"protocolVersion", version},
                  {"capabilities", json::object()},
                  {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
}

TEST(McpProtocol, InitializeAnswersTheClientsVersionWhenSpokenElseTheNewest) {
  struct Case {
    std::string asked;
    std::string answered;
  };
  const std::vector<Case> cases = {{"2025-06-18", "2025-06-18"},
                                   {"2025-03-26", "2025-03-26"},
                                   {"2024-11-05", "2024-11-05"},
                                   {"2099-01-01", "2025-06-18"},
                                   {"", "2025-06-18"}};
  std::vector<json> lines;
  for (std::size_t i = 0; i < cases.size(); ++i) lines.push_back(initialize(int(i), cases[i].asked));
  auto run = converse(lines);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto reply = replyTo(run.messages, int(i));
    ASSERT_TRUE(reply) << cases[i].asked;
    const json& result = (*reply)["result"];
    EXPECT_EQ(result["protocolVersion"], cases[i].answered) << cases[i].asked;
    EXPECT_TRUE(result["capabilities"]["tools"].is_object());
    EXPECT_EQ(result["serverInfo"]["name"], "deskhand-mcp");
  }
}

TEST(McpProtocol, MalformedMessagesGetTheStandardErrorsAndTheServerGoesOn) {
  struct Case {
    std::string line;
    json id;  // of the error reply
    int code;
  };
  const std::vector<Case> cases = {
      {"not json", nullptr, mcp::kParseError},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", nullptr, mcp::kParseError},
      {"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"p\xff\xfeng\"}", nullptr, mcp::kParseError},  // not UTF-8
      {"[]", nullptr, mcp::kInvalidRequest},
      {"42", nullptr, mcp::kInvalidRequest},
      {R"({"id":3,"method":"ping"})", 3, mcp::kInvalidRequest},                  // no jsonrpc member
      {R"({"jsonrpc":"1.0","id":4,"method":"ping"})", 4, mcp::kInvalidRequest},  // wrong version
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", nullptr, mcp::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", nullptr, mcp::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":5,"method":7})", 5, mcp::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"x"})", 6, mcp::kInvalidRequest},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})", 7, mcp::kMethodNotFound},
      {R"({"jsonrpc":"2.0","id":"eight","method":"initialize","params":{}})", "eight", mcp::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"format_disk"}})", 9, mcp::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"arguments":{}}})", 10, mcp::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"click","arguments":[1,2]}})", 11,
       mcp::kInvalidParams},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":[]})", 12, mcp::kInvalidParams},
      {std::string(5000, '[') + std::string(5000, ']'), nullptr, mcp::kInvalidRequest},  // nested too deeply
  };
  std::string input;
  for (const Case& c : cases) input += c.line + "\n";
  // Lines that need no answer: blank ones, notifications known or not, and responses to nothing we asked.
  input += "\n   \r\n";
  input += R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
           "\n";
  input += R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{"x":1}})"
           "\n";
  input += R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":404}})"
           "\n";
  input += R"({"jsonrpc":"2.0","id":77,"result":{}})"
           "\n";
  input += request(99, "ping").dump() + "\n";
  auto run = converse({}, std::nullopt, {}, input);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.messages.size(), cases.size() + 1) << run.result.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& reply = run.messages[i];
    EXPECT_EQ(reply["jsonrpc"], "2.0") << cases[i].line.substr(0, 80);
    EXPECT_EQ(reply["id"], cases[i].id) << cases[i].line.substr(0, 80);
    EXPECT_EQ(reply["error"]["code"], cases[i].code) << cases[i].line.substr(0, 80) << " -> " << reply.dump();
    EXPECT_TRUE(reply["error"]["message"].is_string());
    EXPECT_FALSE(reply.contains("result"));
  }
  EXPECT_EQ(run.messages.back(), (json{{"jsonrpc", "2.0"}, {"id", 99}, {"result", json::object()}}));
}

TEST(McpProtocol, ABatchIsAnsweredAsOneArrayOnceEveryMemberHasItsAnswer) {
  json batch = json::array({request(1, "ping"), toolCall(2, "click", {{"x", 5}, {"y", 6}}),
                            mcp_support::notification("notifications/initialized"), json("junk"),
                            toolCall(3, "click", {{"x", "5"}, {"y", 6}})});
  auto run = converse({batch, request(4, "ping")});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // The ping after the batch is answered first: the batch waits for its click.
  ASSERT_EQ(run.messages.size(), 2u) << run.result.out;
  EXPECT_EQ(run.messages[0]["id"], 4);
  const json& replies = run.messages[1];
  ASSERT_TRUE(replies.is_array()) << replies.dump();
  ASSERT_EQ(replies.size(), 4u) << replies.dump();
  std::vector<json> members = replies.get<std::vector<json>>();
  EXPECT_TRUE(replyTo(members, 1)->contains("result"));
  EXPECT_EQ((*replyTo(members, 2))["result"]["isError"], false);
  EXPECT_EQ((*replyTo(members, 3))["error"]["code"], mcp::kInvalidParams);
  EXPECT_EQ((*replyTo(members, nullptr))["error"]["code"], mcp::kInvalidRequest);
  EXPECT_EQ(mcp_support::resultText(*replyTo(members, 2)), R"({"success":true})");
}

TEST(McpProtocol, TenMegabyteLinesAreReadWhole) {
  const std::string padding(10 * 1024 * 1024, 'p');
  json big = request(1, "ping", {{"_meta", {{"padding", padding}}}});
  std::string garbage = "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\",\"x\":" + padding + "}";
  auto run = converse({big}, std::nullopt, {}, garbage + "\n" + request(3, "ping").dump() + "\n");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.messages.size(), 3u) << run.result.out.substr(0, 500);
  EXPECT_EQ(run.messages[0]["id"], 1);
  EXPECT_TRUE(run.messages[0].contains("result"));
  EXPECT_EQ(run.messages[1]["error"]["code"], mcp::kParseError);
  EXPECT_EQ(run.messages[2]["id"], 3);
}

TEST(McpProtocol, InputEndingMidMessageIsAnsweredAndTheServerExits) {
  struct Case {
    std::string tail;  // the last bytes, with no line feed after them
    json expectedId;   // of the reply to the tail
    bool expectError;
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":2,"meth)", nullptr, true},
      {R"({"jsonrpc":"2.0","id":2,"method":"ping"})", 2, false},  // whole, only the line feed is missing
      {"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r", 2, false},
  };
  for (const Case& c : cases) {
    // A tool call accepted before the end is still carried out and answered.
    auto run = converse({toolCall(1, "click", {{"x", 1}, {"y", 2}})}, std::nullopt, {}, c.tail);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.messages.size(), 2u) << run.result.out;
    EXPECT_EQ((*replyTo(run.messages, 1))["result"]["isError"], false);
    auto tail = replyTo(run.messages, c.expectedId);
    ASSERT_TRUE(tail) << c.tail;
    EXPECT_EQ(tail->contains("error"), c.expectError) << tail->dump();
    if (c.expectError) {
      EXPECT_EQ((*tail)["error"]["code"], mcp::kParseError);
    }
  }
}

TEST(McpLineSplitter, LinesOverTheLimitAreDroppedAsTheyStreamIn) {
  mcp::LineSplitter splitter;
  splitter.limit = 10;
  std::vector<mcp::Line> lines;
  mcp::splitLines(splitter, "abc\r\nde", lines);
  mcp::splitLines(splitter, "fghijklmnopq", lines);  // "defghijklmnopq" is over the limit
  EXPECT_LE(splitter.pending.size(), splitter.limit);
  mcp::splitLines(splitter, std::string(1000, 'x'), lines);
  EXPECT_LE(splitter.pending.size(), splitter.limit);
  mcp::splitLines(splitter, "yy\n0123456789\nlast", lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "abc");
  EXPECT_FALSE(lines[0].tooLong);
  EXPECT_TRUE(lines[1].tooLong);
  EXPECT_TRUE(lines[1].text.empty());
  EXPECT_EQ(lines[2].text, "0123456789");  // exactly the limit is allowed
  auto rest = mcp::finishLines(splitter);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->text, "last");
  EXPECT_FALSE(mcp::finishLines(splitter));
}

}  // namespace
