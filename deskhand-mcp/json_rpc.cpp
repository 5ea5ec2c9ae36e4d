#include "deskhand-mcp/json_rpc.h"

namespace mcp {

namespace {

// Deeper messages are refused before they are built: no request of ours needs more.
constexpr int kMaxNesting = 100;

struct TooDeep {};

bool validId(const json& id) { return id.is_string() || id.is_number(); }

void appendLine(std::string& text, std::vector<Line>& out) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  out.push_back({std::move(text), false});
}

}  // namespace

Incoming classifyMessage(const json& message) {
  Incoming in;
  if (!message.is_object()) {
    in.problem = "a message must be a JSON object";
    return in;
  }
  auto id = message.find("id");
  // A null id is refused: requests must be told apart by their ids.
  if (id != message.end() && !validId(*id)) {
    in.problem = "id must be a string or a number";
    return in;
  }
  if (id != message.end()) in.id = *id;
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    in.problem = "jsonrpc must be \"2.0\"";
    return in;
  }
  auto method = message.find("method");
  if (method == message.end()) {
    if (id != message.end() && (message.contains("result") || message.contains("error"))) {
      in.kind = Incoming::Kind::Response;
      return in;
    }
    in.problem = "method is missing";
    return in;
  }
  if (!method->is_string()) {
    in.problem = "method must be a string";
    return in;
  }
  auto params = message.find("params");
  if (params != message.end()) {
    if (!params->is_object() && !params->is_array()) {
      in.problem = "params must be an object or an array";
      return in;
    }
    in.params = *params;
  }
  in.method = method->get<std::string>();
  in.kind = id != message.end() ? Incoming::Kind::Request : Incoming::Kind::Notification;
  return in;
}

std::optional<json> parseMessage(std::string_view text, json& message) {
  try {
    message = json::parse(text, [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxNesting) throw TooDeep{};
      return true;
    });
  } catch (const json::parse_error& e) {
    return errorMessage(nullptr, kParseError, "Parse error", e.what());
  } catch (const TooDeep&) {
    return errorMessage(nullptr, kInvalidRequest,
                        "Invalid Request: nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  return std::nullopt;
}

json resultMessage(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json errorMessage(const json& id, int code, std::string_view message, json data) {
  json error = {{"code", code}, {"message", message}};
  if (!data.is_null()) error["data"] = std::move(data);
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

std::string serializeLine(const json& message) {
  std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  return line;
}

void splitLines(LineSplitter& splitter, std::string_view bytes, std::vector<Line>& out) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!splitter.discarding) {
      if (splitter.pending.size() + piece.size() > splitter.limit) {
        splitter.discarding = true;
        splitter.pending.clear();
        splitter.pending.shrink_to_fit();
      } else {
        splitter.pending.append(piece);
      }
    }
    if (end == std::string_view::npos) return;
    if (splitter.discarding) {
      out.push_back({std::string(), true});
      splitter.discarding = false;
    } else {
      appendLine(splitter.pending, out);
      splitter.pending = std::string();
    }
    bytes.remove_prefix(end + 1);
  }
}

std::optional<Line> finishLines(LineSplitter& splitter) {
  std::vector<Line> out;
  if (splitter.discarding) {
    out.push_back({std::string(), true});
  } else if (!splitter.pending.empty()) {
    appendLine(splitter.pending, out);
  }
  splitter.pending = std::string();
  splitter.discarding = false;
  if (out.empty()) return std::nullopt;
  return std::move(out.front());
}

}  // namespace mcp
