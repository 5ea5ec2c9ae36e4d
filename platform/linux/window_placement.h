// Where a toolkit's top-level accessible sits on the screen. The accessibility tree and the display
// server's windows are separate: the only common facts are the process, the window title and the window
// size. Each top-level is paired with at most one shown window of its process; the pairing gives the
// window to raise, whether the top-level is really on screen, and, for toolkits that report extents
// relative to their own window (GTK 4 everywhere, every native Wayland client), the shift that makes
// those extents global.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/windows.h"

namespace platform::desktop {

// What the toolkit says of one top-level.
struct TopLevelFacts {
  std::string name;
  std::optional<double> x, y, width, height;  // extents as the toolkit reports them, when it does
  // Where its content starts inside the frame, when its children tell (read only for frames larger than
  // a window of the process).
  std::optional<double> contentLeft, contentTop;
};

struct Placement {
  WindowId window = kNoWindow;  // none: no window of the process shows this top-level
  bool sureMatch = false;       // paired by title or exact size, not only by being the process's window
  // Screen pixels per toolkit unit: a toolkit scaled on X11 (GDK_SCALE, QT_SCALE_FACTOR, Chromium's device
  // scale factor) reports its extents in its own units. Global = extents * scale + offset.
  double scale = 1;
  double offsetX = 0, offsetY = 0;  // add to window-relative extents (times scale) to make them global
};

// Pairs top-levels with windows, each window with at most one top-level, best evidence first: the same
// title, then the size (the window less its announced decoration, the window whole, the client's whole
// surface where the compositor tells it, a frame that counts a shadow the window leaves out, a title bar
// and thin borders the client draws inside its window, or, when no decoration is announced, a margin
// drawn evenly around the content). One placement per top-level, in its order. Offsets are set for
// windows whose toolkit reports surface-relative extents, or for all with `windowRelative`.
// The scale is judged per X11 window, from sizes alone: the factor (1 to 4 in quarter steps, the least that
// fits) by which the top-level's extents cover the window on both axes (less its announced decoration,
// whole, with the window manager's frame, or with an even margin). A top-level whose size fits no
// factor (a menu or popup, which has no client window; a window being resized) takes the factor the
// process's fitted windows agree on, else 1. Wayland toolkits report logical points, as the compositor does.
std::vector<Placement> placeTopLevels(const std::vector<TopLevelFacts>& topLevels,
                                      const std::vector<ClientWindow>& windows, bool windowRelative);

// Places the top-levels that no window shows on the popups of their process (popupsOf), by size: a GTK 3
// popup's own window (a combo box's list, a context menu) is a top-level as large as the popup's surface,
// its extents counted from where the toolkit believes the surface is. Each popup places one top-level, the
// topmost popup first.
void placeOnPopups(const std::vector<TopLevelFacts>& topLevels, const std::vector<Rect>& popups,
                   std::vector<Placement>& placements);

// Where the compositor put the popup that shows an open menu's items (global points), from the process's
// popups (popupsOf), the element the menu drops from (a menu bar's item, the item of a parent menu), and one
// item's extents within the popup's surface: of the popups that hold the item, the nearest to that element
// (a submenu's popup touches its parent item, the parent menu's holds it), the topmost on a tie. Nothing
// when no popup holds the item.
std::optional<Point> popupOrigin(const std::vector<Rect>& popups, const std::optional<Rect>& anchor,
                                 const Rect& itemInPopup);

}  // namespace platform::desktop
