#include "platform/linux/windows.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/linux/session.h"
#include "platform/wayland/backend.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/x11/windows.h"

namespace platform::desktop {
namespace {

bool onWayland() { return displayServer() == DisplayServer::wayland; }

// One listing serves the questions of one operation (the windows, then each one's pid, identity or state):
// the compositor's whole tree is one IPC round trip, and the callers ask window by window. A listing is
// kept this long, and dropped when we ask the compositor to change the focus.
constexpr auto kListingFresh = std::chrono::milliseconds(50);

struct Listing {
  std::vector<wayland::ToplevelWindow> windows;
  bool answered = false;  // the compositor's window service answered
  std::chrono::steady_clock::time_point readAt{};
  bool valid = false;
  // The open popups, where the compositor tells them, read with the windows when first asked for.
  std::optional<std::vector<wayland::PopupSurface>> popups;
};

Listing& listing() {
  static Listing kept;
  return kept;
}

const std::vector<wayland::ToplevelWindow>& toplevels() {
  Listing& l = listing();
  const auto now = std::chrono::steady_clock::now();
  if (!l.valid || now - l.readAt >= kListingFresh) {
    // GNOME and KDE tell their windows through their own services; the wlroots family through sway's IPC.
    const bool ownService = waylandCompositor() == Compositor::gnome || waylandCompositor() == Compositor::kde;
    std::optional<std::vector<wayland::ToplevelWindow>> windows =
        ownService ? wayland::desktopWindows() : wayland::toplevelWindows();
    l.answered = windows.has_value();
    l.windows = std::move(windows).value_or(std::vector<wayland::ToplevelWindow>{});
    l.readAt = now;
    l.valid = true;
    l.popups.reset();
  }
  return l.windows;
}

const wayland::ToplevelWindow* toplevel(WindowId window) {
  for (const wayland::ToplevelWindow& t : toplevels())
    if (static_cast<WindowId>(t.id) == window) return &t;
  return nullptr;
}

}  // namespace

bool windowsListable() {
  // sway's IPC missing means another wlroots compositor, whose list is empty by nature.
  if (!onWayland() || (waylandCompositor() != Compositor::gnome && waylandCompositor() != Compositor::kde)) return true;
  toplevels();
  return listing().answered;
}

std::vector<WindowRef> listWindows(bool stacking) {
  if (!onWayland()) return x11::listWindows(stacking);
  std::vector<WindowRef> out;
  // The compositor's tree order; the focused window last, as the top of a stacking order would be.
  std::vector<wayland::ToplevelWindow> all = toplevels();
  if (stacking)
    std::stable_partition(all.begin(), all.end(), [](const wayland::ToplevelWindow& t) { return !t.focused; });
  for (const wayland::ToplevelWindow& t : all) out.push_back({static_cast<WindowId>(t.id), t.pid});
  return out;
}

std::vector<ClientWindow> windowsOf(std::int32_t pid) {
  if (!onWayland()) return x11::windowsOf(pid);
  std::vector<ClientWindow> out;
  if (pid <= 0) return out;
  for (const wayland::ToplevelWindow& t : toplevels()) {
    if (t.pid != pid || !t.visible) continue;
    ClientWindow w;
    w.window = static_cast<WindowId>(t.id);
    w.title = t.title;
    w.x = t.content.origin.x;
    w.y = t.content.origin.y;
    w.width = t.content.size.width;
    w.height = t.content.size.height;
    // X clients under Xwayland sit at their global position in the X screen, as on X11.
    w.surfaceRelative = !t.xwayland;
    w.surface = t.buffer;
    out.push_back(std::move(w));
  }
  return out;
}

std::vector<Rect> popupsOf(std::int32_t pid) {
  // X11 toolkits place their popups' items on the screen themselves.
  if (!onWayland() || pid <= 0 || waylandCompositor() != Compositor::gnome) return {};
  toplevels();
  Listing& l = listing();
  if (!l.popups) l.popups = wayland::desktopPopups();
  std::vector<Rect> out;
  for (const wayland::PopupSurface& p : *l.popups)
    if (p.pid == pid) out.push_back(p.surface);
  return out;
}

WindowId activeWindow() {
  if (!onWayland()) return x11::activeWindow();
  for (const wayland::ToplevelWindow& t : toplevels())
    if (t.focused) return static_cast<WindowId>(t.id);
  return kNoWindow;
}

std::int32_t windowPid(WindowId window) {
  if (!onWayland()) return x11::windowPid(window);
  const wayland::ToplevelWindow* t = toplevel(window);
  return t ? t->pid : 0;
}

bool windowHidden(WindowId window) {
  if (!onWayland()) return x11::windowHidden(window);
  const wayland::ToplevelWindow* t = toplevel(window);
  return t && !t->visible;
}

bool requestActivation(WindowId window, WindowId current) {
  if (!onWayland()) return x11::requestActivation(window, current);
  listing().valid = false;
  if (waylandCompositor() == Compositor::gnome || waylandCompositor() == Compositor::kde)
    return wayland::activateDesktopWindow(static_cast<std::int64_t>(window));
  return wayland::focusWindow(static_cast<std::int64_t>(window));
}

WindowIdentity windowIdentity(WindowId window, std::int32_t pid) {
  if (!onWayland()) return x11::windowIdentity(window, pid);
  WindowIdentity identity;
  identity.processName = processName(pid);
  if (const wayland::ToplevelWindow* t = toplevel(window)) {
    // A native client's app_id is what GTK sets as its application id (the desktop entry's name); an X
    // client's is its WM_CLASS class.
    if (t->xwayland)
      identity.windowClass = t->appId;
    else
      identity.applicationId = t->appId;
  }
  return identity;
}

}  // namespace platform::desktop
