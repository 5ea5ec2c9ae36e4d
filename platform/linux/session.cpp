#include "platform/linux/session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/wayland/backend.h"
#include "platform/x11/backend.h"
#include "platform/x11/x_connection.h"

namespace platform::desktop {
namespace {

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// The compositor's socket accepts a connection: WAYLAND_DISPLAY is a path when absolute, else a name in
// XDG_RUNTIME_DIR. Checked with a plain connect, so that an X11 session with a leftover variable does
// not load the Wayland libraries to find out.
bool compositorListening(std::string_view display) {
  std::string path(display);
  if (!display.starts_with('/')) {
    const std::string_view runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

DisplayServer detect() {
  const std::string_view wayland = environment("WAYLAND_DISPLAY");
  const bool x11 = !environment("DISPLAY").empty();
  if (!wayland.empty() && (compositorListening(wayland) || !x11)) return DisplayServer::wayland;
  if (x11) return DisplayServer::x11;
  return DisplayServer::none;
}

}  // namespace

DisplayServer displayServer() {
  static const DisplayServer server = detect();
  return server;
}

Compositor waylandCompositor() {
  static const Compositor compositor = [] {
    if (displayServer() != DisplayServer::wayland) return Compositor::none;
    switch (wayland::compositorKind()) {
      case wayland::Compositor::gnome:
        return Compositor::gnome;
      case wayland::Compositor::kde:
        return Compositor::kde;
      case wayland::Compositor::wlroots:
        return Compositor::wlroots;
      case wayland::Compositor::none:
        break;
    }
    return Compositor::none;
  }();
  return compositor;
}

std::string displayServerShortfall() {
  switch (displayServer()) {
    case DisplayServer::wayland:
      return wayland::compositorShortfall();
    case DisplayServer::x11:
      if (!x11::connection()) return "no X server answered on DISPLAY (" + std::string(environment("DISPLAY")) + ")";
      return x11::inputExtensionPresent() ? std::string() : "the X server offers no XTEST extension";
    case DisplayServer::none:
      break;
  }
  return "no display server: neither WAYLAND_DISPLAY nor DISPLAY is set";
}

bool reportDisplayServerShortfall() {
  static bool told = false;
  const std::string shortfall = displayServerShortfall();
  if (shortfall.empty()) return false;
  if (!told) std::fprintf(stderr, "velmora: %s\n", shortfall.c_str());
  told = true;
  return true;
}

}  // namespace platform::desktop
