// Where a toolkit's top-level accessible sits on the X screen. The accessibility tree and the X window
// tree are separate: the only common facts are the process, the window title and the window size. Each
// top-level is paired with at most one mapped X client window of its process; the pairing gives the X
// window to raise, whether the top-level is really on screen, and, for toolkits that report extents
// relative to their own window (GTK 4), the shift that makes those extents global.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// One mapped X client window (listed in _NET_CLIENT_LIST) of a process.
struct ClientWindow {
  xcb_window_t window = XCB_NONE;
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;       // root position and size of the X window
  double left = 0, right = 0, top = 0, bottom = 0;  // client-side decoration (_GTK_FRAME_EXTENTS)
};

// What the toolkit says of one top-level.
struct TopLevelFacts {
  std::string name;
  std::optional<double> x, y, width, height;  // extents as the toolkit reports them, when it does
};

struct Placement {
  xcb_window_t window = XCB_NONE;   // XCB_NONE: no X window of the process shows this top-level
  bool sureMatch = false;           // paired by title or exact size, not only by being the process's window
  double offsetX = 0, offsetY = 0;  // add to window-relative extents to make them global
};

// The mapped client windows of a process, in the window manager's order.
std::vector<ClientWindow> clientWindowsOf(std::int32_t pid);
// The window the window manager reports as active (XCB_NONE when none).
xcb_window_t activeWindow();
// Asks the window manager to raise and focus the window (EWMH _NET_ACTIVE_WINDOW); false without a
// connection to the X server.
bool requestActivation(xcb_window_t window);

// Pairs top-levels with X windows, each X window with at most one top-level, best evidence first: the
// same title, then the size (the X window less its announced decoration, the X window whole, or, when no
// decoration is announced, a margin drawn evenly around the content). One placement per top-level, in
// its order. Offsets are only set when `windowRelative`.
std::vector<Placement> placeTopLevels(const std::vector<TopLevelFacts>& topLevels,
                                      const std::vector<ClientWindow>& windows, bool windowRelative);

}  // namespace platform::x11
