// The toplevel windows on the compositors whose window lists are not sway's IPC: each family answers from
// its own service.
#include "platform/wayland/backend.h"
#include "platform/wayland/kde_windows.h"

namespace platform::wayland {

std::optional<std::vector<ToplevelWindow>> desktopWindows() {
  switch (compositorKind()) {
    case Compositor::kde:
      return kwinWindows();
    case Compositor::gnome:
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  return std::nullopt;
}

bool activateDesktopWindow(std::int64_t id) {
  switch (compositorKind()) {
    case Compositor::kde:
      return kwinActivate(id);
    case Compositor::gnome:
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  return false;
}

}  // namespace platform::wayland
