// The X11 backend as the Linux seam dispatch sees it: the services that differ between display servers.
// Everything here speaks XCB to the X server named by DISPLAY.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace platform::x11 {

// --- display and capture (display.cpp)
// The RandR primary output's CRTC, or the whole root window.
Rect mainDisplayBounds();
// Its contents, RGBA: through MIT-SHM when the server can attach our memory, else a plain request.
std::optional<Image> captureMainDisplay();
// The part of it inside the rectangle (global points, cut at its edges), read alone from the server.
std::optional<Image> captureMainDisplayRect(Rect rect);

// --- input (events.cpp, XTEST)
// The connection is open and has XTEST.
bool inputUsable();
// XTEST is there, asked without touching the input state (the trust check).
bool inputExtensionPresent();
// The connection is open (events can be made, whether or not they can be posted).
bool inputConnected();
bool postEvent(const Event& event);
// The pointer's position on the root window (QueryPointer); nothing without a display.
std::optional<Point> pointerLocation();
// Whether the server's core pointer has the button (left, right, center) down, whoever pressed it.
bool buttonDown(std::uint32_t button);
void setDeliveryDeferred(bool deferred);

// --- clipboard (clipboard.cpp, the CLIPBOARD selection)
std::optional<std::vector<std::string>> clipboardTypes();
std::optional<std::string> clipboardStringForType(std::string_view type);

}  // namespace platform::x11
