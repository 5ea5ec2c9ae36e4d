// What the trust check learnt that the accessibility client can use.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The accessibility bus address the session gave this process's trust check; nothing when the check has
// not run or got none. The client then need not ask the session a second time.
std::optional<std::string> accessibilityBusAddressSeen();

}  // namespace platform
