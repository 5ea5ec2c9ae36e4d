// The wlroots-family Wayland backend as the Linux seam dispatch sees it: every function the programs call
// when the session is Wayland. The programs reach these through the Wayland module (wayland_module.h);
// tests link them directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/geometry.h"
#include "platform/image.h"
#include "platform/wayland/toplevel_window.h"

namespace platform::wayland {

// --- the compositor (connection.cpp)
// The family of the compositor on WAYLAND_DISPLAY, told from the globals it offers: the wlroots family
// (sway; driven through wlroots protocols), GNOME's Mutter (through its D-Bus services and our Shell
// extension) or KDE's KWin (through its allow-listed protocols and D-Bus services). `none` when no
// compositor answered.
enum class Compositor { none, wlroots, gnome, kde };
Compositor compositorKind();

// Connects once to WAYLAND_DISPLAY. Empty when the compositor offers every global the backend needs;
// otherwise a sentence naming what is missing ("the compositor offers no zwlr_virtual_pointer_manager_v1"),
// or saying that no compositor answered.
std::string compositorShortfall();
// The same for each family (gnome_session.cpp, kde_session.cpp).
std::string gnomeShortfall();
std::string kdeShortfall();

// --- display and capture (display.cpp)
// The main display: the output at the layout's origin, in logical points.
Rect mainDisplayBounds();
// Its contents at one pixel per point (an output with scale 2 is scaled down), RGBA; nothing on failure.
std::optional<Image> captureMainDisplay();
// On GNOME: its area as the Shell captures it through our extension, PNG at the monitor's scale; nothing
// when the extension does not answer.
std::optional<std::vector<std::uint8_t>> mainDisplayShellPng();

// --- input (events.cpp, through the per-session input hub)
// The hub is reachable (started when it is not running).
bool inputUsable();
bool postEvent(const Event& event);
// Where the input hub last put the pointer (no wlroots protocol tells a client where it is); nothing before
// the hub's first motion or without a hub.
std::optional<Point> pointerLocation();
// Whether the button (left, right, center) is held on the seat through the hub, by any program.
bool buttonDown(std::uint32_t button);
void setDeliveryDeferred(bool deferred);
// Releases every key and button this process's events hold down.
void releaseInput();

// --- windows on GNOME and KDE (desktop_windows.cpp); the wlroots family's come from sway's IPC (sway_ipc.h)
// Every toplevel, focused one included; nothing when the compositor's window service cannot be reached.
std::optional<std::vector<ToplevelWindow>> desktopWindows();
// Raises and focuses the window; false when refused or unreachable.
bool activateDesktopWindow(std::int64_t id);
// The open popups, where the compositor tells them (GNOME); empty elsewhere or when unreachable.
std::vector<PopupSurface> desktopPopups();

// --- clipboard (clipboard.cpp, data-control)
std::optional<std::vector<std::string>> clipboardTypes();
std::optional<std::string> clipboardStringForType(std::string_view type);

}  // namespace platform::wayland
