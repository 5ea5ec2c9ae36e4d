// Application activation: bring a named application to the front, launching it when it is not running.
#pragma once

#include <cstdint>
#include <string>

namespace deskhand {

// True when the application is running (found, or launched and found) and its windows were prepared.
bool activateApp(const std::string& name);

// The window work of an activation. Raises the application's windows that are not minimised.
void raiseWindows(std::int32_t pid);
// When the application shows no window that is not minimised, presses its new-window keys
// (platform::newWindowKeySpec) and gives it time to open one.
void ensureWindowExists(std::int32_t pid);

}  // namespace deskhand
