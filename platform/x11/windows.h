// The window manager's client windows on X11 (EWMH _NET_CLIENT_LIST, _NET_WM_PID, _NET_ACTIVE_WINDOW,
// _GTK_FRAME_EXTENTS, WM_CLASS), in the shape of platform/linux/windows.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/windows.h"

namespace platform::x11 {

std::vector<desktop::WindowRef> listWindows(bool stacking);
std::vector<desktop::ClientWindow> windowsOf(std::int32_t pid);
desktop::WindowId activeWindow();
std::int32_t windowPid(desktop::WindowId window);
bool windowHidden(desktop::WindowId window);
// EWMH _NET_ACTIVE_WINDOW with source indication "other": a pager-like tool acting for the user, which
// window managers obey. False without a connection to the X server.
bool requestActivation(desktop::WindowId window, desktop::WindowId current);
desktop::WindowIdentity windowIdentity(desktop::WindowId window, std::int32_t pid);

}  // namespace platform::x11
