#include "platform/wayland/kde_windows.h"

#include <wayland-client.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/connection.h"

namespace platform::wayland {
namespace {

constexpr std::uint32_t kManagementVersion = 16;
// The window list is a few round trips; KWin answering none within this counts as not answering.
constexpr auto kListTimeout = std::chrono::seconds(2);

struct WindowRecord {
  std::uint32_t id = 0;
  std::string uuid;
  Proxy<org_kde_plasma_window> proxy{nullptr, org_kde_plasma_window_destroy};
  ToplevelWindow info;
  std::uint32_t state = 0;
  bool unmapped = false;
};

// Declared in the order of creation: members go in reverse, the windows before their manager.
struct Listing {
  Proxy<wl_registry> registry{nullptr, wl_registry_destroy};
  Proxy<org_kde_plasma_window_management> manager{nullptr, org_kde_plasma_window_management_destroy};
  std::vector<std::unique_ptr<WindowRecord>> windows;
  std::vector<std::string> stacking;  // uuids, bottom first
};

// --- a window's events
void windowTitle(void* data, org_kde_plasma_window*, const char* title) {
  static_cast<WindowRecord*>(data)->info.title = title;
}
void windowAppId(void* data, org_kde_plasma_window*, const char* appId) {
  static_cast<WindowRecord*>(data)->info.appId = appId;
}
void windowState(void* data, org_kde_plasma_window*, std::uint32_t flags) {
  static_cast<WindowRecord*>(data)->state = flags;
}
void windowDesktop(void*, org_kde_plasma_window*, std::int32_t) {}
void windowIconName(void*, org_kde_plasma_window*, const char*) {}
void windowUnmapped(void* data, org_kde_plasma_window*) { static_cast<WindowRecord*>(data)->unmapped = true; }
void windowInitialState(void*, org_kde_plasma_window*) {}
void windowParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
void windowGeometry(void* data, org_kde_plasma_window*, std::int32_t x, std::int32_t y, std::uint32_t width,
                    std::uint32_t height) {
  auto& info = static_cast<WindowRecord*>(data)->info;
  info.outer = rectMake(x, y, width, height);
  info.content = info.outer;
}
void windowIcon(void*, org_kde_plasma_window*) {}
void windowPid(void* data, org_kde_plasma_window*, std::uint32_t pid) {
  static_cast<WindowRecord*>(data)->info.pid = static_cast<std::int32_t>(pid);
}
void windowDesktopEntered(void*, org_kde_plasma_window*, const char*) {}
void windowDesktopLeft(void*, org_kde_plasma_window*, const char*) {}
void windowMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
void windowActivityEntered(void*, org_kde_plasma_window*, const char*) {}
void windowActivityLeft(void*, org_kde_plasma_window*, const char*) {}
void windowResourceName(void*, org_kde_plasma_window*, const char*) {}
const org_kde_plasma_window_listener kWindowListener{
    windowTitle,        windowAppId,          windowState,       windowDesktop,  windowIconName,
    windowUnmapped,     windowInitialState,   windowParent,      windowGeometry, windowIcon,
    windowPid,          windowDesktopEntered, windowDesktopLeft, windowMenu,     windowActivityEntered,
    windowActivityLeft, windowResourceName};

// --- the manager's events
void managerShowDesktop(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void managerWindow(void*, org_kde_plasma_window_management*, std::uint32_t) {}
void managerStacking(void*, org_kde_plasma_window_management*, wl_array*) {}
void managerStackingUuids(void* data, org_kde_plasma_window_management*, const char* uuids) {
  auto& listing = *static_cast<Listing*>(data);
  listing.stacking.clear();
  std::string_view rest(uuids);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    if (end != 0) listing.stacking.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}
void managerWindowWithUuid(void* data, org_kde_plasma_window_management* manager, std::uint32_t id, const char* uuid) {
  auto& listing = *static_cast<Listing*>(data);
  auto record = std::make_unique<WindowRecord>();
  record->id = id;
  record->uuid = uuid;
  record->info.id = id;
  record->proxy.reset(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
  if (!record->proxy) return;
  org_kde_plasma_window_add_listener(record->proxy.get(), &kWindowListener, record.get());
  listing.windows.push_back(std::move(record));
}
const org_kde_plasma_window_management_listener kManagerListener{managerShowDesktop, managerWindow, managerStacking,
                                                                 managerStackingUuids, managerWindowWithUuid};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto& listing = *static_cast<Listing*>(data);
  // window_with_uuid (version 13) is how windows are told without the deprecated numeric lookup.
  if (listing.manager || std::string_view(interface) != org_kde_plasma_window_management_interface.name || version < 13)
    return;
  listing.manager.reset(static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
      registry, name, &org_kde_plasma_window_management_interface, std::min(version, kManagementVersion))));
  if (listing.manager)
    org_kde_plasma_window_management_add_listener(listing.manager.get(), &kManagerListener, &listing);
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{registryGlobal, registryGlobalRemove};

// The manager bound and every window's initial state in: three round trips (globals, the windows, their
// states).
bool readListing(Listing& listing) {
  wl_display* d = display();
  if (!d) return false;
  const auto deadline = Clock::now() + kListTimeout;
  listing.registry.reset(wl_display_get_registry(d));
  if (!listing.registry) return false;
  wl_registry_add_listener(listing.registry.get(), &kRegistryListener, &listing);
  return roundtrip(deadline) && listing.manager && roundtrip(deadline) && roundtrip(deadline);
}

}  // namespace

std::optional<std::vector<ToplevelWindow>> kwinWindows() {
  Listing listing;
  if (!readListing(listing)) return std::nullopt;
  std::vector<ToplevelWindow> out;
  for (const auto& record : listing.windows) {
    if (record->unmapped || record->info.pid <= 0) continue;
    ToplevelWindow info = record->info;
    info.focused = record->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    info.visible = !(record->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED);
    out.push_back(std::move(info));
  }
  // Bottom to top, as KWin stacks them; windows it has not placed in its order yet go first.
  auto rank = [&](const ToplevelWindow& window) -> std::ptrdiff_t {
    for (const auto& record : listing.windows) {
      if (record->id != static_cast<std::uint32_t>(window.id)) continue;
      const auto it = std::find(listing.stacking.begin(), listing.stacking.end(), record->uuid);
      return it == listing.stacking.end() ? -1 : it - listing.stacking.begin();
    }
    return -1;
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const ToplevelWindow& a, const ToplevelWindow& b) { return rank(a) < rank(b); });
  return out;
}

bool kwinActivate(std::int64_t id) {
  Listing listing;
  if (!readListing(listing)) return false;
  for (const auto& record : listing.windows) {
    if (record->id != id || record->unmapped) continue;
    // A minimized window comes back as it is activated.
    org_kde_plasma_window_set_state(
        record->proxy.get(),
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE | ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    return roundtrip(Clock::now() + kListTimeout);
  }
  return false;
}

}  // namespace platform::wayland
