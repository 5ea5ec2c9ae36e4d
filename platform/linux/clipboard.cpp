// The clipboard on the session's display server.
#include "platform/clipboard.h"

#include "platform/linux/session.h"
#include "platform/wayland/backend.h"
#include "platform/x11/backend.h"

namespace platform {

std::optional<std::vector<std::string>> pasteboardTypes() {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) {
    std::optional<std::vector<std::string>> types = wayland::clipboardTypes();
    // A compositor that cannot read the clipboard for us (GNOME without our Shell extension) says why.
    if (!types) desktop::reportDisplayServerShortfall();
    return types;
  }
  return x11::clipboardTypes();
}

std::optional<std::string> pasteboardStringForType(std::string_view type) {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return wayland::clipboardStringForType(type);
  return x11::clipboardStringForType(type);
}

}  // namespace platform
