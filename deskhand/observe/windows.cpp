#include "deskhand/observe/windows.h"

#include <algorithm>
#include <string>

#include "platform/workspace.h"

namespace deskhand {

std::int32_t getFrontmostAppPID() { return platform::workspaceFrontmostApplicationPid(); }

std::vector<std::int32_t> getSystemUIPids() {
  const std::vector<std::string> identifiers = platform::systemUIBundleIdentifiers();
  std::vector<std::int32_t> pids;
  for (const auto& app : platform::workspaceRunningApplications()) {
    // An application without an identifier counts as the empty one, which never matches.
    const std::string identifier = app.bundleIdentifier.value_or("");
    if (identifier.empty()) continue;
    if (std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end()) {
      pids.push_back(app.processIdentifier);
    }
  }
  return pids;
}

}  // namespace deskhand
