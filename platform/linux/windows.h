// The top-level windows of the session's display server, in one shape for X11 (EWMH client windows) and
// Wayland (the compositor's toplevels): what the workspace lists and activates, and what places an
// application's accessible top-levels on the screen. The X11 answers come from platform/x11/windows.h,
// the Wayland ones from the compositor's IPC (platform/wayland/sway_ipc.h) or, on GNOME, our Shell
// extension (platform/wayland/gnome_shell.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/desktop_entries.h"

namespace platform::desktop {

// An X window id, or the compositor's id of a toplevel; 0 is none.
using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

struct WindowRef {
  WindowId window = kNoWindow;
  std::int32_t pid = 0;
};

// One window that shows on screen, with what pairs it with an accessible top-level.
struct ClientWindow {
  WindowId window = kNoWindow;
  std::string title;
  // The window in global points: on X11 the X window (client-side decoration included), on Wayland the
  // window geometry the client set (its shadow excluded).
  double x = 0, y = 0, width = 0, height = 0;
  double left = 0, right = 0, top = 0, bottom = 0;  // client-side decoration the window announces (X11)
  // The window manager's frame around the window (X11 _NET_FRAME_EXTENTS): GTK 3 counts it into its
  // top-level's extents.
  double frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
  // The toolkit of this window reports extents relative to its own surface, whatever toolkit it is:
  // every native Wayland client does, having no idea where the compositor put it.
  bool surfaceRelative = false;
  // The client's whole surface, its shadows included, in global points, where the compositor tells it
  // (GNOME): a toolkit whose top-level is as large as this counts its extents from its corner (GTK 3),
  // one as large as the window from the window's (GTK 4).
  std::optional<Rect> surface;
};

// Whether the display server tells its windows: false on GNOME and KDE when the service of ours that
// lists them does not answer (every list below is then empty, and no application can be told apart).
bool windowsListable();
// The windows in the display server's order; with `stacking`, bottom to top where it keeps one.
std::vector<WindowRef> listWindows(bool stacking);
// The windows of a process that show on screen, with their geometry.
std::vector<ClientWindow> windowsOf(std::int32_t pid);
// The open popups (menus, combo box lists) of a process, their whole surfaces in global points, bottom to
// top, where the compositor tells them apart from their windows (GNOME); empty elsewhere.
std::vector<Rect> popupsOf(std::int32_t pid);
// The focused window; kNoWindow when none.
WindowId activeWindow();
std::int32_t windowPid(WindowId window);
// Minimised (X11) or out of sight (Wayland: the scratchpad, a workspace not shown).
bool windowHidden(WindowId window);
// Asks the window manager to raise and focus the window; `current` is the window it replaces (X11 only).
bool requestActivation(WindowId window, WindowId current);
// What the window tells about its application.
WindowIdentity windowIdentity(WindowId window, std::int32_t pid);

}  // namespace platform::desktop
