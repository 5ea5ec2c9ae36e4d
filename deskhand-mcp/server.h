// The MCP server loop: JSON-RPC requests from standard input, answers on standard output, one tool call
// at a time as a child process with a time bound, while the loop keeps reading and answering.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

struct ServerOptions {
  std::string deskhandPath;
  std::string soundpickPath;
  double timeoutSeconds = 30;  // per call, on top of the time the action itself asks for
  int maxImageSize = 0;        // longest side of pictures in pixels; 0: as captured
  std::size_t maxMessageBytes = 64 * 1024 * 1024;
};

// The protocol versions spoken, newest first: the client's own when it is one of them, else the newest.
const std::vector<std::string_view>& protocolVersions();

// Serves until standard input ends and every accepted call is answered (status 0), or until a
// termination signal (128 + the signal), stopping any running command first.
int runServer(const ServerOptions& options);

}  // namespace mcp
