// Running applications: the processes that own the display server's windows (platform/linux/windows.h),
// then those registered on the accessibility bus without a window. Names and identifiers come from the matching desktop
// entry when there is one.
#include "platform/workspace.h"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "common/unicode.h"
#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/desktop_entries.h"
#include "platform/linux/session.h"
#include "platform/linux/windows.h"

namespace platform {
namespace desktop {
namespace {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return !a.empty() && a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

std::string baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<DesktopEntry> readEntries() {
  std::vector<DesktopEntry> result;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    GAppInfo* info = G_APP_INFO(item->data);
    DesktopEntry entry;
    if (const char* id = g_app_info_get_id(info)) entry.id = id;
    if (const char* name = g_app_info_get_name(info)) entry.name = name;
    if (const char* exe = g_app_info_get_executable(info)) entry.executable = baseName(exe);
    if (G_IS_DESKTOP_APP_INFO(info)) {
      if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)))
        entry.startupWMClass = wmClass;
    }
    if (!entry.id.empty()) result.push_back(std::move(entry));
  }
  g_list_free_full(all, g_object_unref);
  return result;
}

}  // namespace

const std::vector<DesktopEntry>& entries() {
  static const std::vector<DesktopEntry> all = readEntries();
  return all;
}

std::string bundleIdentifier(const DesktopEntry& entry) {
  std::string_view id = entry.id;
  constexpr std::string_view suffix = ".desktop";
  if (id.size() > suffix.size() && id.substr(id.size() - suffix.size()) == suffix) id.remove_suffix(suffix.size());
  return std::string(id);
}

// Strongest evidence first: the class the entry declares, the application id GTK sets, the entry id
// against WM_CLASS, and last the program the entry runs.
const DesktopEntry* entryForIdentity(const WindowIdentity& identity) {
  const std::vector<DesktopEntry>& all = entries();
  auto find = [&](auto matches) -> const DesktopEntry* {
    auto it = std::find_if(all.begin(), all.end(), matches);
    return it == all.end() ? nullptr : &*it;
  };
  if (auto* e = find([&](const DesktopEntry& e) {
        return sameIgnoringAsciiCase(e.startupWMClass, identity.windowClass) ||
               sameIgnoringAsciiCase(e.startupWMClass, identity.instance);
      }))
    return e;
  if (!identity.applicationId.empty()) {
    if (auto* e = find([&](const DesktopEntry& e) { return bundleIdentifier(e) == identity.applicationId; })) return e;
  }
  if (auto* e = find([&](const DesktopEntry& e) {
        std::string stem = bundleIdentifier(e);
        return sameIgnoringAsciiCase(stem, identity.windowClass) || sameIgnoringAsciiCase(stem, identity.instance);
      }))
    return e;
  return find([&](const DesktopEntry& e) {
    return e.startupWMClass.empty() && (sameIgnoringAsciiCase(e.executable, identity.instance) ||
                                        sameIgnoringAsciiCase(e.executable, identity.processName));
  });
}

const DesktopEntry* entryForLaunchName(std::string_view name) {
  if (name.empty()) return nullptr;
  const std::vector<DesktopEntry>& all = entries();
  const std::string lowered = text::toLowerFull(name);
  for (const DesktopEntry& e : all)
    if (text::toLowerFull(e.name) == lowered) return &e;
  for (const DesktopEntry& e : all)
    if (e.id == name || bundleIdentifier(e) == name) return &e;
  for (const DesktopEntry& e : all)
    if (e.executable == name) return &e;
  return nullptr;
}

std::string processName(int pid) {
  if (pid <= 0) return {};
  std::string proc = "/proc/" + std::to_string(pid);
  char target[PATH_MAX];
  ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<std::size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    return baseName(path);
  }
  std::ifstream comm(proc + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace desktop

namespace {

// Bounds every call of the listing on the accessibility bus: a hung application must not stall it.
constexpr int kListingTimeoutMs = 250;

struct AccessibleApp {
  std::int32_t pid = 0;
  std::string name;
};

// The applications registered with the accessibility registry, in its order. Their process ids come
// from the bus daemon and their names in one pipelined batch, so a slow application costs the listing
// one timeout at most.
std::vector<AccessibleApp> accessibleApps() {
  std::vector<AccessibleApp> result;
  auto apps = atspi::registeredApplications(kListingTimeoutMs);
  if (!apps) return result;
  std::vector<atspi::Request> nameRequests;
  std::vector<std::size_t> asked;
  for (const atspi::RegisteredApplication& app : *apps) {
    if (app.pid == 0 || app.pid > static_cast<std::uint32_t>(INT32_MAX)) continue;
    result.push_back({static_cast<std::int32_t>(app.pid), {}});
    // The name would be one more call into an application known not to answer.
    if (atspi::applicationHung(static_cast<std::int32_t>(app.pid))) continue;
    nameRequests.push_back(atspi::property(app.root, atspi::kAccessibleInterface, "Name"));
    asked.push_back(result.size() - 1);
  }
  std::vector<atspi::Reply> names = atspi::callAll(nameRequests, kListingTimeoutMs);
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].status != atspi::CallStatus::ok || !g_variant_is_of_type(names[k].value.get(), G_VARIANT_TYPE_STRING))
      continue;
    result[asked[k]].name = g_variant_get_string(names[k].value.get(), nullptr);
  }
  return result;
}

}  // namespace

std::vector<RunningApplication> workspaceRunningApplications() {
  std::vector<RunningApplication> result;
  // Without the windows, an application found on the accessibility bus could be named but not brought
  // to the front or placed: none is named, and the reason goes to standard error.
  if (!desktop::windowsListable()) {
    desktop::reportDisplayServerShortfall();
    return result;
  }
  std::set<std::int32_t> seen;
  std::vector<AccessibleApp> accessible = accessibleApps();
  std::map<std::int32_t, std::string> accessibleNames;
  for (const AccessibleApp& app : accessible) accessibleNames.emplace(app.pid, app.name);

  for (const desktop::WindowRef& client : desktop::listWindows(false)) {
    if (client.pid <= 0 || !seen.insert(client.pid).second) continue;
    desktop::WindowIdentity identity = desktop::windowIdentity(client.window, client.pid);
    RunningApplication app;
    app.processIdentifier = client.pid;
    if (const desktop::DesktopEntry* entry = desktop::entryForIdentity(identity)) {
      if (!entry->name.empty()) app.localizedName = entry->name;
      app.bundleIdentifier = desktop::bundleIdentifier(*entry);
    }
    if (!app.localizedName && !identity.windowClass.empty()) app.localizedName = identity.windowClass;
    if (!app.localizedName) {
      auto named = accessibleNames.find(client.pid);
      if (named != accessibleNames.end() && !named->second.empty()) app.localizedName = named->second;
    }
    if (!app.bundleIdentifier && !identity.processName.empty()) app.bundleIdentifier = identity.processName;
    result.push_back(std::move(app));
  }

  // Windowless processes the accessibility registry knows (panels, shells, tray applets).
  for (const AccessibleApp& accessibleApp : accessible) {
    if (!seen.insert(accessibleApp.pid).second) continue;
    desktop::WindowIdentity identity;
    identity.processName = desktop::processName(accessibleApp.pid);
    RunningApplication app;
    app.processIdentifier = accessibleApp.pid;
    const desktop::DesktopEntry* entry = identity.processName.empty() ? nullptr : desktop::entryForIdentity(identity);
    if (entry) {
      if (!entry->name.empty()) app.localizedName = entry->name;
      app.bundleIdentifier = desktop::bundleIdentifier(*entry);
    }
    if (!app.localizedName && !accessibleApp.name.empty()) app.localizedName = accessibleApp.name;
    if (!app.bundleIdentifier && !identity.processName.empty()) app.bundleIdentifier = identity.processName;
    result.push_back(std::move(app));
  }
  return result;
}

std::int32_t workspaceFrontmostApplicationPid() {
  const desktop::WindowId active = desktop::activeWindow();
  return active == desktop::kNoWindow ? 0 : desktop::windowPid(active);
}

// Asks the window manager to activate the process's windows bottom to top, so that its topmost window
// ends up in front and focused. Minimised windows stay minimised, unless every window is: then the
// topmost is restored, since the caller goes on to send keys to the frontmost application.
bool runningApplicationActivate(std::int32_t pid, std::uint32_t options) {
  if (pid <= 0) return false;
  std::vector<desktop::WindowId> visible, hidden;
  for (const desktop::WindowRef& client : desktop::listWindows(true)) {
    if (client.pid != pid) continue;
    (desktop::windowHidden(client.window) ? hidden : visible).push_back(client.window);
  }
  std::vector<desktop::WindowId> targets = visible;
  if (targets.empty() && !hidden.empty()) targets.push_back(hidden.back());
  if (targets.empty()) return false;
  if (!(options & kApplicationActivateAllWindows)) targets.erase(targets.begin(), targets.end() - 1);
  desktop::WindowId current = desktop::activeWindow();
  bool asked = true;
  for (desktop::WindowId window : targets) {
    asked = desktop::requestActivation(window, current) && asked;
    current = window;
  }
  return asked;
}

// Panels, docks and shells of the common Linux desktops, as desktop entry ids or process names.
std::vector<std::string> systemUIBundleIdentifiers() {
  return {"gnome-shell", "org.gnome.Shell", "xfce4-panel", "org.xfce.panel", "plasmashell", "org.kde.plasmashell",
          "lxpanel",     "lxqt-panel",      "mate-panel",  "budgie-panel",   "cinnamon",    "tint2",
          "polybar",     "waybar",          "xfdesktop"};
}

std::string newWindowKeySpec() { return "ctrl+n"; }

}  // namespace platform
