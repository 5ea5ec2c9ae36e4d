// MCP's Streamable HTTP transport (protocol versions 2025-06-18 and 2025-03-26) on one endpoint, /mcp,
// over Boost.Beast: sessions with ids, a bearer token and an Origin check, and bounds on everything a
// client can make the server hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "deskhand-mcp/server.h"

namespace mcp {

// The environment variable that may hold the bearer token, for hosts that cannot write a file.
inline constexpr const char* kTokenVariable = "DESKHAND_MCP_TOKEN";
// Shorter tokens are refused: they could be guessed.
inline constexpr std::size_t kMinTokenLength = 16;

struct HttpOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;                  // 0: any free port (the one taken is logged)
  std::optional<std::string> token;         // required of every request when set
  std::vector<std::string> allowedOrigins;  // besides loopback ones
  double readTimeoutSeconds = 10;  // for a whole request, from its first byte; also a kept-alive connection's idle time
  double sessionIdleSeconds = 1800;  // a session unused this long, with no call of its own, ends
  std::size_t maxSessions = 16;
  std::size_t maxConnections = 64;
  std::size_t maxQueuedCalls = 32;  // across all sessions, besides the one running
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxBodyBytes = 1024 * 1024;
};

// "127.0.0.1:8080", "localhost:0", "[::1]:8080" into host and port; false when it is not of that form.
bool parseListenAddress(const std::string& text, HttpOptions& options);

// The token in the file, without a trailing line break; nothing, with the reason, when the file cannot be
// read, may be read by its group or others, or holds too short a token.
std::optional<std::string> readTokenFile(const std::string& path, std::string& error);

// Equal in time that does not depend on where the two differ.
bool sameSecret(const std::string& given, const std::string& expected);

// Whether an Origin header's value may reach the server: loopback origins and the allowed ones.
bool originAllowed(const std::string& origin, const std::vector<std::string>& allowed);

// Serves until a termination signal (128 + the signal), stopping any running command first; 1 when it
// cannot listen; 2 when the address is not loopback and no token was given.
int runHttpServer(const ServerOptions& options, const HttpOptions& http);

}  // namespace mcp
