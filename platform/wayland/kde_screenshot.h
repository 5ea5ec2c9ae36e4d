// Capture under KWin: its screenshot service (org.kde.KWin.ScreenShot2 on the session bus), which KWin
// answers only for executables its desktop entries name (X-KDE-DBUS-Restricted-Interfaces).
#pragma once

#include <optional>

#include "platform/geometry.h"
#include "platform/image.h"

namespace platform::wayland {

// The area of the layout in logical points at one pixel per point, RGBA, without the cursor; nothing when
// KWin refuses or does not answer.
std::optional<Image> kwinCaptureArea(Rect area);

}  // namespace platform::wayland
