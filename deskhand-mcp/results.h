// How a finished run of deskhand or soundpick becomes the result of a tools/call.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "deskhand-mcp/tools.h"

namespace mcp {

// What a run left behind: its wait status and both outputs.
struct RunOutcome {
  std::string command;  // "deskhand click", for messages
  int waitStatus = 0;
  std::string out;
  std::string err;
};

// A result the model reads as a failed call.
nlohmann::json toolError(const std::string& message);

// The call's result: a command's error becomes a tool error with its message; a success becomes text
// and, for the picture tools, the PNG read from picturePath (scaled to maxImageSize when above it).
nlohmann::json runResult(const Tool& tool, const nlohmann::json& args, const RunOutcome& outcome,
                         const std::string& picturePath, int maxImageSize);

}  // namespace mcp
