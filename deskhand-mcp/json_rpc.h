// JSON-RPC 2.0 as the MCP stdio transport carries it: one message per line on standard input and output.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

using nlohmann::json;

enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
};

// One incoming message, sorted by what it asks of us.
struct Incoming {
  enum class Kind { Request, Notification, Response, Invalid };
  Kind kind = Kind::Invalid;
  json id;  // the request's id; for an invalid message, its id when one could be read, else null
  std::string method;
  json params = json::object();  // absent params read as an empty object
  std::string problem;           // why an invalid message was refused
};

Incoming classifyMessage(const json& message);

json resultMessage(const json& id, json result);
json errorMessage(const json& id, int code, std::string_view message, json data = nullptr);

// The message as one line of text and a line feed: control characters are escaped and invalid UTF-8
// is replaced, so that no line feed can appear inside and the line always parses.
std::string serializeLine(const json& message);

// Parses one message as it came in (an object, or an array for a batch). A message that is not JSON, or is
// nested deeper than any request of ours needs, gives the error reply to send instead.
std::optional<json> parseMessage(std::string_view text, json& message);

// Cuts a byte stream into lines. A line longer than the limit is dropped as it streams in, so an
// endless line never holds more than the limit in memory; it is reported once, without its text.
struct LineSplitter {
  std::size_t limit = 0;
  std::string pending;
  bool discarding = false;
};

struct Line {
  std::string text;  // without the line feed (or a carriage return before it)
  bool tooLong = false;
};

void splitLines(LineSplitter& splitter, std::string_view bytes, std::vector<Line>& out);

// What is left when the input ends without a final line feed.
std::optional<Line> finishLines(LineSplitter& splitter);

}  // namespace mcp
