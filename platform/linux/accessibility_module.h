// The accessibility module (libvelmora-accessibility.so): the services that talk to the accessibility bus
// or read desktop entries through GIO, that is everything of the backend that needs GLib. Input,
// capture and clipboard commands never load it. One line per seam function it implements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/module.h"
#include "platform/workspace.h"

// clang-format off
#define VELMORA_ACCESSIBILITY_FUNCTIONS(X)                                                                      \
  X(platform::AXUIElement, platform, axUIElementCreateApplication, (std::int32_t pid), (pid))                   \
  X(platform::AXError, platform, axUIElementCopyAttributeValue,                                                 \
    (const AXUIElement& element, std::string_view attribute, std::optional<AXValue>& value),                    \
    (element, attribute, value))                                                                                \
  X(platform::AXError, platform, axUIElementSetAttributeValue,                                                  \
    (const AXUIElement& element, std::string_view attribute, bool value), (element, attribute, value))           \
  X(platform::AXError, platform, axUIElementPerformAction, (const AXUIElement& element, std::string_view action), \
    (element, action))                                                                                          \
  X(platform::AXError, platform, axUIElementCopyActionNames,                                                    \
    (const AXUIElement& element, std::optional<AXValue>& names), (element, names))                              \
  X(std::vector<platform::RunningApplication>, platform, workspaceRunningApplications, (), ())                  \
  X(std::int32_t, platform, workspaceFrontmostApplicationPid, (), ())                                           \
  X(bool, platform, runningApplicationActivate, (std::int32_t pid, std::uint32_t options), (pid, options))      \
  X(std::optional<int>, platform, taskLaunchAndWait,                                                            \
    (const std::string& executable, const std::vector<std::string>& arguments), (executable, arguments))        \
  X(std::vector<std::string>, platform, systemUIBundleIdentifiers, (), ())                                      \
  X(std::string, platform, newWindowKeySpec, (), ())
// clang-format on

namespace platform::modules {
VELMORA_MODULE_TABLE(AccessibilityModule, VELMORA_ACCESSIBILITY_FUNCTIONS)
inline constexpr const char* kAccessibilityModuleFile = "libvelmora-accessibility.so";
}  // namespace platform::modules
