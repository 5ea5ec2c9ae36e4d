// The clipboard on the session's display server.
#include "platform/clipboard.h"

#include "platform/linux/session.h"
#include "platform/wayland/backend.h"
#include "platform/x11/backend.h"

namespace platform {

std::optional<std::vector<std::string>> pasteboardTypes() {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return wayland::clipboardTypes();
  return x11::clipboardTypes();
}

std::optional<std::string> pasteboardStringForType(std::string_view type) {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return wayland::clipboardStringForType(type);
  return x11::clipboardStringForType(type);
}

}  // namespace platform
