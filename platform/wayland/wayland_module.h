// The Wayland module (libvelmora-wayland.so): the wlroots backend's display, capture, input and clipboard,
// with libwayland-client and libxkbcommon. Only a program that runs in a Wayland session opens it; on
// X11 it is never loaded. One line per function of platform/wayland/backend.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/module.h"
#include "platform/wayland/backend.h"

// clang-format off
#define VELMORA_WAYLAND_FUNCTIONS(X)                                                                          \
  X(std::string, platform::wayland, compositorShortfall, (), ())                                              \
  X(platform::wayland::Compositor, platform::wayland, compositorKind, (), ())                                 \
  X(platform::Rect, platform::wayland, mainDisplayBounds, (), ())                                             \
  X(std::optional<platform::Image>, platform::wayland, captureMainDisplay, (), ())                            \
  X(std::optional<std::vector<std::uint8_t>>, platform::wayland, mainDisplayShellPng, (), ())                 \
  X(bool, platform::wayland, inputUsable, (), ())                                                             \
  X(bool, platform::wayland, postEvent, (const platform::Event& event), (event))                              \
  X(void, platform::wayland, setDeliveryDeferred, (bool deferred), (deferred))                                \
  X(void, platform::wayland, releaseInput, (), ())                                                            \
  X(std::optional<platform::Point>, platform::wayland, pointerLocation, (), ())                               \
  X(bool, platform::wayland, buttonDown, (std::uint32_t button), (button))                                    \
  X(std::optional<std::vector<platform::wayland::ToplevelWindow>>, platform::wayland, desktopWindows, (), ())   \
  X(bool, platform::wayland, activateDesktopWindow, (std::int64_t id), (id))                                  \
  X(std::vector<platform::wayland::PopupSurface>, platform::wayland, desktopPopups, (), ())                    \
  X(std::optional<std::vector<std::string>>, platform::wayland, clipboardTypes, (), ())                       \
  X(std::optional<std::string>, platform::wayland, clipboardStringForType, (std::string_view type), (type))
// clang-format on

namespace platform::modules {
VELMORA_MODULE_TABLE(WaylandModule, VELMORA_WAYLAND_FUNCTIONS)
inline constexpr const char* kWaylandModuleFile = "libvelmora-wayland.so";
}  // namespace platform::modules
