#include "platform/wayland/gnome_shell.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "platform/linux/sd_bus_handles.h"

namespace platform::wayland::gnome {

namespace {

using namespace std::chrono_literals;

constexpr const char* kService = "org.velmora.Desktop";
constexpr const char* kPath = "/org/velmora/Desktop";
constexpr const char* kInterface = "org.velmora.Desktop";

// A window list or an activation is a millisecond of the shell's main loop, which may be busy for a
// while with a frame or a capture; a capture of a 1440x900 screen takes a quarter to a full second (the
// shell encodes a PNG); the clipboard waits on its owner, whom the extension gives 3 s.
constexpr auto kQuickTimeout = 2s;
constexpr auto kCaptureTimeout = 5s;
constexpr auto kClipboardTimeout = 4s;
// Asked only when the extension does not answer: the shell may be busy starting (its overview's first
// seconds), and a wrong reason would send the user the wrong way.
constexpr auto kShellInfoTimeout = 3s;

using sdbus::Bus;
using sdbus::Message;

// The session bus, opened on first use and kept for the process.
sd_bus* session() {
  static Bus bus = [] {
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return Bus();
    return Bus(raw);
  }();
  return bus.get();
}

std::uint64_t micros(std::chrono::microseconds d) { return static_cast<std::uint64_t>(d.count()); }

// Sends a call whose arguments `append` writes, and waits for its answer until the timeout.
template <typename Append>
Message call(const char* service, const char* path, const char* interface, const char* method,
             std::chrono::microseconds timeout, Append append) {
  sd_bus* bus = session();
  if (!bus) return nullptr;
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, service, path, interface, method) < 0) return nullptr;
  Message request(raw);
  if (!append(request.get())) return nullptr;
  sdbus::Error error;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call(bus, request.get(), micros(timeout), &error.error, &reply) < 0) return nullptr;
  return Message(reply);
}

Message callExtension(const char* method, std::chrono::microseconds timeout) {
  return call(kService, kPath, kInterface, method, timeout, [](sd_bus_message*) { return true; });
}

bool readRect(sd_bus_message* m, Rect& rect) {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  if (sd_bus_message_read(m, "(iiii)", &x, &y, &w, &h) <= 0) return false;
  rect = rectMake(x, y, w, h);
  return true;
}

// The extension's own version, or nothing when it does not answer.
std::optional<std::uint32_t> extensionVersion() {
  sd_bus* bus = session();
  if (!bus) return std::nullopt;
  Message reply = call(kService, kPath, "org.freedesktop.DBus.Properties", "Get", kQuickTimeout,
                       [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", kInterface, "Version") >= 0; });
  std::uint32_t version = 0;
  if (!reply || sd_bus_message_read(reply.get(), "v", "u", &version) <= 0) return std::nullopt;
  return version;
}

// What GNOME Shell says of the extension (org.gnome.Shell.Extensions, open to every caller): its state,
// or nothing when the shell does not know it; -1 when the shell does not answer.
constexpr double kShellUnreachable = -1;
std::optional<double> extensionState() {
  Message reply = call("org.gnome.Shell.Extensions", "/org/gnome/Shell/Extensions", "org.gnome.Shell.Extensions",
                       "GetExtensionInfo", kShellInfoTimeout,
                       [](sd_bus_message* m) { return sd_bus_message_append(m, "s", kExtensionUuid) >= 0; });
  if (!reply) return kShellUnreachable;
  sd_bus_message* m = reply.get();
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return kShellUnreachable;
  std::optional<double> state;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) <= 0) return kShellUnreachable;
    double value = 0;
    if (std::string_view(key) == "state" && sd_bus_message_read(m, "v", "d", &value) > 0)
      state = value;
    else if (sd_bus_message_skip(m, "v") < 0)
      return kShellUnreachable;
    sd_bus_message_exit_container(m);
  }
  return state;
}

std::string shortfall() {
  if (!session())
    return "no D-Bus session bus answered (DBUS_SESSION_BUS_ADDRESS), through which GNOME Shell is reached";
  if (std::optional<std::uint32_t> version = extensionVersion()) {
    if (*version == kInterfaceVersion) return {};
    return "the velmora desktop extension for GNOME Shell speaks version " + std::to_string(*version) +
           " of its interface and this program version " + std::to_string(kInterfaceVersion) +
           ": install the extension that came with this program and log in again";
  }
  const std::string enable = std::string("gnome-extensions enable ") + kExtensionUuid;
  // The states of GNOME Shell's ExtensionState.
  constexpr double kError = 3, kOutOfDate = 4;
  const std::optional<double> state = extensionState();
  if (state && *state == kShellUnreachable) return "GNOME Shell does not answer on the session bus";
  if (!state)
    return std::string("the velmora desktop extension for GNOME Shell is not installed for this session: install ") +
           kExtensionUuid + " (this program's package puts it in /usr/share/gnome-shell/extensions), log in again " +
           "(GNOME Shell on Wayland finds new extensions only at login), then run `" + enable + "`";
  if (*state == kOutOfDate)
    return "the velmora desktop extension for GNOME Shell does not support this version of GNOME Shell (it is made "
           "for GNOME 43 and 44)";
  if (*state == kError)
    return "the velmora desktop extension for GNOME Shell failed to start: see GNOME Shell's log (journalctl "
           "--user -b /usr/bin/gnome-shell)";
  return "the velmora desktop extension for GNOME Shell is not enabled: run `" + enable +
         "`, and log in again if GNOME Shell does not find it (GNOME loads new extensions on Wayland only at login)";
}

}  // namespace

const std::string& extensionShortfall() {
  static const std::string said = shortfall();
  return said;
}

std::optional<std::vector<PopupSurface>> listMenus() {
  Message reply = callExtension("ListMenus", kQuickTimeout);
  if (!reply) return std::nullopt;
  sd_bus_message* m = reply.get();
  if (sd_bus_message_enter_container(m, 'a', "(ti(iiii))") <= 0) return std::nullopt;
  std::vector<PopupSurface> menus;
  while (sd_bus_message_enter_container(m, 'r', "ti(iiii)") > 0) {
    std::uint64_t id = 0;
    PopupSurface menu;
    if (sd_bus_message_read(m, "ti", &id, &menu.pid) <= 0 || !readRect(m, menu.surface)) return std::nullopt;
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    menus.push_back(menu);
  }
  return menus;
}

std::optional<std::vector<ToplevelWindow>> listWindows() {
  Message reply = callExtension("ListWindows", kQuickTimeout);
  if (!reply) return std::nullopt;
  sd_bus_message* m = reply.get();
  if (sd_bus_message_enter_container(m, 'a', "(tissbbb(iiii)(iiii))") <= 0) return std::nullopt;
  std::vector<ToplevelWindow> windows;
  while (sd_bus_message_enter_container(m, 'r', "tissbbb(iiii)(iiii)") > 0) {
    std::uint64_t id = 0;
    std::int32_t pid = 0;
    const char* appId = nullptr;
    const char* title = nullptr;
    int focused = 0, hidden = 0, xwayland = 0;
    if (sd_bus_message_read(m, "tissbbb", &id, &pid, &appId, &title, &focused, &hidden, &xwayland) <= 0)
      return std::nullopt;
    ToplevelWindow w;
    w.id = static_cast<std::int64_t>(id);
    w.pid = pid > 0 ? pid : 0;
    w.appId = appId ? appId : "";
    w.title = title ? title : "";
    w.focused = focused != 0;
    w.visible = hidden == 0;
    w.xwayland = xwayland != 0;
    Rect buffer;
    if (!readRect(m, w.content) || !readRect(m, buffer)) return std::nullopt;
    w.outer = w.content;
    w.buffer = buffer;
    if (sd_bus_message_exit_container(m) < 0) return std::nullopt;
    windows.push_back(std::move(w));
  }
  return windows;
}

bool activate(std::int64_t id) {
  Message reply = call(kService, kPath, kInterface, "Activate", kQuickTimeout, [id](sd_bus_message* m) {
    return sd_bus_message_append(m, "t", static_cast<std::uint64_t>(id)) >= 0;
  });
  int activated = 0;
  return reply && sd_bus_message_read(reply.get(), "b", &activated) > 0 && activated;
}

namespace {

std::optional<std::vector<std::uint8_t>> readBytes(sd_bus_message* m) {
  const void* data = nullptr;
  std::size_t size = 0;
  if (sd_bus_message_read_array(m, 'y', &data, &size) < 0) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> screenshot(Rect area) {
  const auto x = static_cast<std::int32_t>(std::lround(area.origin.x));
  const auto y = static_cast<std::int32_t>(std::lround(area.origin.y));
  const auto w = static_cast<std::int32_t>(std::lround(area.size.width));
  const auto h = static_cast<std::int32_t>(std::lround(area.size.height));
  if (w <= 0 || h <= 0) return std::nullopt;
  Message reply = call(kService, kPath, kInterface, "Screenshot", kCaptureTimeout,
                       [&](sd_bus_message* m) { return sd_bus_message_append(m, "iiii", x, y, w, h) >= 0; });
  if (!reply) return std::nullopt;
  return readBytes(reply.get());
}

std::optional<std::vector<std::string>> clipboardTypes() {
  Message reply = callExtension("ClipboardTypes", kQuickTimeout);
  if (!reply) return std::nullopt;
  char** types = nullptr;
  if (sd_bus_message_read_strv(reply.get(), &types) < 0) return std::nullopt;
  std::vector<std::string> out;
  for (char** t = types; t && *t; ++t) {
    out.emplace_back(*t);
    free(*t);
  }
  free(types);
  return out;
}

std::optional<std::string> clipboardContent(std::string_view mimeType) {
  const std::string type(mimeType);
  Message reply = call(kService, kPath, kInterface, "ClipboardContent", kClipboardTimeout,
                       [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", type.c_str()) >= 0; });
  if (!reply) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = readBytes(reply.get());
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool setClipboard(std::string_view mimeType, std::string_view content) {
  const std::string type(mimeType);
  Message reply = call(kService, kPath, kInterface, "SetClipboard", kQuickTimeout, [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "s", type.c_str()) >= 0 &&
           sd_bus_message_append_array(m, 'y', content.data(), content.size()) >= 0;
  });
  return reply != nullptr;
}

}  // namespace platform::wayland::gnome
