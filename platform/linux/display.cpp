// The main display on the session's display server.
#include "platform/display.h"

#include "platform/linux/session.h"
#include "platform/wayland/backend.h"
#include "platform/x11/backend.h"

namespace platform {

DisplayID mainDisplayID() { return 1; }

Rect displayBounds(DisplayID) {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return wayland::mainDisplayBounds();
  return x11::mainDisplayBounds();
}

std::optional<Image> displayCreateImage(DisplayID) {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return wayland::captureMainDisplay();
  return x11::captureMainDisplay();
}

}  // namespace platform
