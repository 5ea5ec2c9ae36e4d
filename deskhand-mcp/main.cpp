// deskhand-mcp: an MCP server over standard input and output that offers deskhand's commands and
// soundpick's as tools, running the programs installed next to it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/number_syntax.h"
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
    "An MCP server on standard input and output. Options:\n"
    "  --timeout SECONDS        bound on each tool call beyond the time its action asks for (default 30)\n"
    "  --max-image-size PIXELS  scale pictures down to this longest side (default: as captured)\n";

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

}  // namespace

int main(int argc, char** argv) {
  mcp::ServerOptions options;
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
    } else if (arg == "--max-image-size") {
      std::optional<std::int32_t> pixels = numbers::parseInt32(value);
      if (!pixels || *pixels < 16) return usageError("--max-image-size must be a whole number of at least 16");
      options.maxImageSize = *pixels;
    } else {
      return usageError("unknown option " + std::string(arg));
    }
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
  return mcp::runServer(options);
}
