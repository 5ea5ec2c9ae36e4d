// deskhand-mcp: an MCP server over standard input and output, or over HTTP with --http, that offers
// deskhand's commands and soundpick's as tools, running the programs installed next to it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/number_syntax.h"
#include "deskhand-mcp/http.h"
#include "deskhand-mcp/server.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif
// The simulated-desktop build runs the -sim programs.
#ifndef DESKHAND_MCP_PROGRAM_SUFFIX
#define DESKHAND_MCP_PROGRAM_SUFFIX ""
#endif

namespace {

constexpr const char* kUsage =
    "Usage: deskhand-mcp [--timeout SECONDS] [--max-image-size PIXELS]\n"
    "       deskhand-mcp --http HOST:PORT [--token-file PATH] [--allow-origin ORIGIN]... [--read-timeout SECONDS]\n"
    "                    [--session-idle SECONDS] [--max-sessions N] [--max-queued-calls N] [--timeout SECONDS]\n"
    "                    [--max-image-size PIXELS]\n"
    "An MCP server on standard input and output, or on HTTP at http://HOST:PORT/mcp. Options:\n"
    "  --timeout SECONDS        bound on each tool call beyond the time its action asks for (default 30)\n"
    "  --max-image-size PIXELS  scale pictures down to this longest side (default: as captured)\n"
    "  --http HOST:PORT         serve MCP's Streamable HTTP transport (port 0: any free one, logged)\n"
    "  --token-file PATH        bearer token required of every request (the file readable by its owner only);\n"
    "                           or DESKHAND_MCP_TOKEN; required unless HOST is a loopback address\n"
    "  --allow-origin ORIGIN    an Origin header accepted besides loopback ones (repeatable)\n"
    "  --read-timeout SECONDS   time for a whole request to arrive (default 10)\n"
    "  --session-idle SECONDS   a session unused this long ends (default 1800)\n"
    "  --max-sessions N         sessions kept open at once (default 16)\n"
    "  --max-queued-calls N     tool calls waiting for the desktop, across sessions (default 32)\n";

int usageError(std::string_view message) {
  std::fprintf(stderr, "deskhand-mcp: %.*s\n%s", static_cast<int>(message.size()), message.data(), kUsage);
  return 2;
}

// The directory of this program's own file, where the programs it runs are installed.
std::filesystem::path ownDirectory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : self.parent_path();
}

// A token must be long enough not to be guessed and fit in a header as it is.
std::optional<std::string> tokenProblem(const std::string& token) {
  if (token.size() < mcp::kMinTokenLength)
    return "the token must have at least " + std::to_string(mcp::kMinTokenLength) + " characters";
  for (unsigned char c : token)
    if (c <= 0x20 || c >= 0x7f) return "the token must be visible ASCII characters without spaces";
  return std::nullopt;
}

// Session and queue bounds: a whole number from 1 to 100000.
std::optional<std::size_t> bound(std::string_view value) {
  std::optional<std::int32_t> parsed = numbers::parseInt32(value);
  if (!parsed || *parsed < 1 || *parsed > 100000) return std::nullopt;
  return static_cast<std::size_t>(*parsed);
}

std::optional<double> seconds(std::string_view value) {
  std::optional<double> parsed = numbers::parseDecimal(value);
  if (!parsed || !(*parsed > 0) || *parsed > 86400) return std::nullopt;
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  mcp::ServerOptions options;
  mcp::HttpOptions http;
  bool serveHttp = false;
  bool httpOnly = false;  // an option that means something only with --http was given
  std::string tokenFile;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("deskhand-mcp " VELMORA_VERSION);
      return 0;
    }
    if (i + 1 >= argc) return usageError(std::string(arg) + " needs a value");
    std::string_view value = argv[++i];
    if (arg == "--timeout") {
      std::optional<double> seconds = numbers::parseDecimal(value);
      if (!seconds || !(*seconds > 0) || *seconds > 86400)
        return usageError("--timeout must be above 0 and at most 86400");
      options.timeoutSeconds = *seconds;
    } else if (arg == "--http") {
      if (!mcp::parseListenAddress(std::string(value), http))
        return usageError("--http takes HOST:PORT, such as 127.0.0.1:8765 or [::1]:8765");
      serveHttp = true;
    } else if (arg == "--token-file") {
      tokenFile = value;
    } else if (arg == "--allow-origin") {
      http.allowedOrigins.emplace_back(value);
    } else if (arg == "--read-timeout" || arg == "--session-idle") {
      std::optional<double> parsed = seconds(value);
      if (!parsed) return usageError(std::string(arg) + " must be above 0 and at most 86400");
      (arg == "--read-timeout" ? http.readTimeoutSeconds : http.sessionIdleSeconds) = *parsed;
    } else if (arg == "--max-sessions" || arg == "--max-queued-calls") {
      std::optional<std::size_t> parsed = bound(value);
      if (!parsed) return usageError(std::string(arg) + " must be a whole number from 1 to 100000");
      (arg == "--max-sessions" ? http.maxSessions : http.maxQueuedCalls) = *parsed;
      httpOnly = true;
    } else if (arg == "--max-image-size") {
      std::optional<std::int32_t> pixels = numbers::parseInt32(value);
      if (!pixels || *pixels < 16) return usageError("--max-image-size must be a whole number of at least 16");
      options.maxImageSize = *pixels;
    } else {
      return usageError("unknown option " + std::string(arg));
    }
  }
  if (!serveHttp && (httpOnly || !tokenFile.empty() || !http.allowedOrigins.empty()))
    return usageError("--token-file, --allow-origin, --max-sessions and --max-queued-calls go with --http");
  if (serveHttp) {
    // The token never comes from the command line, where other users can read it.
    if (!tokenFile.empty()) {
      std::string error;
      http.token = mcp::readTokenFile(tokenFile, error);
      if (!http.token) return usageError(error);
    } else if (const char* variable = std::getenv(mcp::kTokenVariable); variable && *variable) {
      http.token = variable;
    }
    if (http.token)
      if (std::optional<std::string> problem = tokenProblem(*http.token)) return usageError(*problem);
  }
  // Hosts that start servers with a reduced environment leave the desktop out; say so where they log.
  if (std::string_view(DESKHAND_MCP_PROGRAM_SUFFIX).empty() && !std::getenv("DISPLAY"))
    std::fputs(
        "deskhand-mcp: DISPLAY is not set, so the commands find no desktop: pass the desktop's DISPLAY "
        "and XDG_RUNTIME_DIR in the server's environment\n",
        stderr);
  const std::filesystem::path directory = ownDirectory();
  options.deskhandPath = (directory / ("deskhand" DESKHAND_MCP_PROGRAM_SUFFIX)).string();
  options.soundpickPath = (directory / ("soundpick" DESKHAND_MCP_PROGRAM_SUFFIX)).string();
  return serveHttp ? mcp::runHttpServer(options, http) : mcp::runServer(options);
}
