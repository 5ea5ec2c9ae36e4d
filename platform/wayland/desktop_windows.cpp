// The toplevel windows on the compositors whose window lists are not sway's IPC: each family answers from
// its own service.
#include "platform/wayland/backend.h"

namespace platform::wayland {

std::optional<std::vector<ToplevelWindow>> desktopWindows() {
  switch (compositorKind()) {
    case Compositor::gnome:
    case Compositor::kde:
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  return std::nullopt;
}

bool activateDesktopWindow(std::int64_t) {
  switch (compositorKind()) {
    case Compositor::gnome:
    case Compositor::kde:
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  return false;
}

}  // namespace platform::wayland
