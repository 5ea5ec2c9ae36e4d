// Talking to deskhand-mcp in tests: JSON-RPC lines in, every line out parsed (stdout must hold nothing
// else), either all at once through the simulated desktop or step by step with a live server.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program.h"

namespace mcp_support {

using nlohmann::json;

inline json request(const json& id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

inline json toolCall(const json& id, const std::string& tool, json arguments = json::object()) {
  return request(id, "tools/call", {{"name", tool}, {"arguments", std::move(arguments)}});
}

inline json notification(const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Every line of the output as JSON; a line that is not JSON fails the test.
std::vector<json> parseLines(const std::string& out);

// The reply whose id is `id` (in a batch reply too), or nothing.
std::optional<json> replyTo(const std::vector<json>& messages, const json& id);

// The text of a tool result's first text content.
std::string resultText(const json& reply);

struct Exchange {
  testing_support::ProgramResult result;
  std::vector<json> messages;
  std::vector<json> journal;
};

// Runs deskhand-mcp-sim over the world (none: the empty one) with the lines written to its standard input,
// which then ends; `input` is written after them as it is (for a last line without its line feed).
Exchange converse(const std::vector<json>& lines, const std::optional<json>& world = std::nullopt,
                  const std::vector<std::string>& flags = {}, const std::string& input = "");

// A server started from any path, fed and read one message at a time.
struct LiveServer {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string pending;

  LiveServer(const std::string& path, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {});
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  void send(const json& message);
  // The next message, or nothing when none comes within a minute (a stalled server) or output ends.
  std::optional<json> next();
  // Ends standard input and gives the exit status.
  int finish();
};

// True when the process no longer runs (gone, or a zombie nobody has reaped yet).
bool processGone(pid_t pid);

// A server started with --http 127.0.0.1:0 and the arguments; its standard error goes to a file, where it
// names its port (0 while none was named within half a minute). Ended with SIGTERM.
struct HttpServerProcess {
  pid_t pid = -1;
  int port = 0;
  std::string log;

  HttpServerProcess(const std::string& path, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {});
  ~HttpServerProcess();
  HttpServerProcess(const HttpServerProcess&) = delete;
  HttpServerProcess& operator=(const HttpServerProcess&) = delete;
  bool running() const { return pid > 0 && !processGone(pid); }
};

// Commands that never answer: a stand-in for deskhand that starts a helper and waits forever, next to a
// copy of the server, which finds its programs beside itself.
struct StandIn {
  std::string server;   // the copy of deskhand-mcp-sim
  std::string pidList;  // one line per helper the stand-in started
};
StandIn hangingStandIn(const std::string& name);
std::vector<pid_t> helpers(const StandIn& standIn);
// The stand-in has started that many helpers: the calls are running, not queued.
bool waitForHelpers(const StandIn& standIn, std::size_t count);
// Every process has ended, allowing the kernel a moment after SIGKILL.
bool allGone(const std::vector<pid_t>& pids);

// An HTTP answer as the HTTP tests read it.
struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  nlohmann::json message() const { return nlohmann::json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

}  // namespace mcp_support
