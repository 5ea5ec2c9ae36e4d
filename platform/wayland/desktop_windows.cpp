// The toplevel windows on the compositors whose window lists are not sway's IPC: each family answers from
// its own service: GNOME through our Shell extension (gnome_shell.h), KDE through KWin's window management
// (kde_windows.h).
#include "platform/wayland/backend.h"
#include "platform/wayland/gnome_shell.h"
#include "platform/wayland/kde_windows.h"

namespace platform::wayland {

std::optional<std::vector<ToplevelWindow>> desktopWindows() {
  switch (compositorKind()) {
    case Compositor::gnome:
      return gnome::listWindows();
    case Compositor::kde:
      return kwinWindows();
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  return std::nullopt;
}

bool activateDesktopWindow(std::int64_t id) {
  switch (compositorKind()) {
    case Compositor::gnome:
      return gnome::activate(id);
    case Compositor::kde:
      return kwinActivate(id);
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  return false;
}

std::vector<PopupSurface> desktopPopups() {
  // KWin's window management and sway's IPC list no popups.
  if (compositorKind() != Compositor::gnome) return {};
  return gnome::listMenus().value_or(std::vector<PopupSurface>{});
}

}  // namespace platform::wayland
