// A toplevel window as a Wayland compositor's own interface tells it (sway's IPC, our GNOME Shell extension,
// KWin's window management): what pairs it with an application and places its accessible top-level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace platform::wayland {

// On GNOME `outer` and `content` are the window's frame and `buffer` its whole surface (our Shell
// extension's ListWindows). On sway a window's rectangles are sway's layout, which may extend past the
// screen or past what sway shows of a client larger than its tile. Client-side shadows are not in them: GTK 3 reports accessible positions
// from its surface's corner, outside content by the shadow when floating; GTK 4 from content's corner.
// For the first frames after a window maps (until sway has committed its first layout) they are half
// updated.
struct ToplevelWindow {
  std::int64_t id = 0;  // sway's container id; on GNOME, Mutter's window id
  std::int32_t pid = 0;
  std::string appId;  // app_id (xdg_shell) or window_properties.class (xwayland)
  std::string title;
  bool focused = false;
  bool xwayland = false;
  // On a workspace its output shows and not in the scratchpad (nor, as sway says, behind a tab or a
  // fullscreen window).
  bool visible = false;
  Rect outer;    // global logical, with the compositor's border and title bar
  Rect content;  // where the client's window geometry is, global logical
  // The client's whole surface, shadows included, where the compositor tells it (GNOME): GTK 3 counts its
  // accessible positions from here, GTK 4 from `content`.
  std::optional<Rect> buffer;
};

// An open menu or popup (a menu dropped from a menu bar or a button, a context menu, a combo box's list),
// which the compositor keeps apart from its parent window: the client's whole surface, global logical.
struct PopupSurface {
  std::int32_t pid = 0;
  Rect surface;
};

}  // namespace platform::wayland
