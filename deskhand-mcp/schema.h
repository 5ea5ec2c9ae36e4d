// Checks tool arguments against the JSON Schema a tool publishes, before anything runs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mcp {

// The first way the value breaks the schema, as a sentence naming the argument ("x must be a number"),
// or nothing when it conforms. Only the keywords our tool schemas use are understood; any other keyword
// is reported as a violation, so a schema can never seem to promise a check that is not made.
std::optional<std::string> schemaViolation(const nlohmann::json& schema, const nlohmann::json& value);

}  // namespace mcp
