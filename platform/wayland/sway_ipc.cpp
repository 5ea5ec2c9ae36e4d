// sway's IPC: "i3-ipc", the payload's length and the message type (32-bit, native byte order), then the
// payload; the reply has the same frame and type. One connection per call: the socket is local and sway
// answers a tree in milliseconds, so holding a connection would only add a stale-socket case. Nothing here
// needs libwayland: the file goes into whichever module asks sway about windows.
#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/linux/unique_fd.h"

namespace platform::wayland {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Owns one socket.
using Socket = UniqueFd;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 2 * sizeof(std::uint32_t);

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left) + 1);
    if (n > 0) return true;  // errors and hang-ups show in the following send or recv
    if (n < 0 && errno != EINTR) return false;
  }
}

bool sendAll(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes, however the stream splits them.
bool receiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n == 0) return false;  // closed before the end of the message
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A stream socket connected to path; closed when connecting would block (a compositor that does not
// accept is taken as absent).
Socket connectTo(const std::string& path) {
  sockaddr_un address;
  if (!socketAddress(path, address)) return Socket();
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return socket;
  int r;
  do {
    r = ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (r < 0 && errno == EINTR);
  return r == 0 ? std::move(socket) : Socket();
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool isSocket(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<std::string> request(std::uint32_t type, std::string_view payload) {
  Socket socket = connectTo(swaySocketPath());
  if (!socket) return std::nullopt;
  return swayExchange(socket.fd, type, payload);
}

// --- reading the tree

const json* member(const json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

std::string text(const json& node, const char* key) {
  const json* value = member(node, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

double number(const json& node, const char* key) {
  const json* value = member(node, key);
  return value && value->is_number() ? value->get<double>() : 0;
}

template <typename Int>
Int integer(const json& node, const char* key) {
  const json* value = member(node, key);
  return value && value->is_number_integer() ? value->get<Int>() : 0;
}

Rect rectOf(const json& node, const char* key) {
  const json* r = member(node, key);
  if (!r) return {};
  return rectMake(number(*r, "x"), number(*r, "y"), number(*r, "width"), number(*r, "height"));
}

const json& children(const json& node, const char* key) {
  static const json none = json::array();
  const json* list = member(node, key);
  return list && list->is_array() ? *list : none;
}

// Where a node sits: whether its workspace is the one its output shows, and the layout and size of the
// list it is in (sway moves a stacked child's rect below every title of its stack).
struct Place {
  bool shownWorkspace = false;
  std::string parentLayout;
  std::size_t siblings = 1;
};

ToplevelWindow windowOf(const json& node, const Place& place) {
  ToplevelWindow w;
  w.id = integer<std::int64_t>(node, "id");
  w.pid = integer<std::int32_t>(node, "pid");
  w.xwayland = text(node, "shell") == "xwayland";
  w.appId = text(node, "app_id");
  if (w.appId.empty()) {
    if (const json* properties = member(node, "window_properties")) w.appId = text(*properties, "class");
  }
  w.title = text(node, "name");
  const json* focused = member(node, "focused");
  w.focused = focused && focused->is_boolean() && focused->get<bool>();
  // sway's own answer also covers tabs and fullscreen windows in front; older trees may lack it.
  const json* visible = member(node, "visible");
  w.visible = place.shownWorkspace && (!visible || !visible->is_boolean() || visible->get<bool>());

  // rect leaves out the title bar: sway moves its top below it (below every title of a stack). Undoing
  // that gives the frame; window_rect is the client's part of it, relative to rect.
  Rect rect = rectOf(node, "rect");
  double titles = rectGetHeight(rectOf(node, "deco_rect"));
  if (place.parentLayout == "stacked") titles *= static_cast<double>(place.siblings);
  w.outer = rectMake(rect.origin.x, rect.origin.y - titles, rect.size.width, rect.size.height + titles);
  Rect window = rectOf(node, "window_rect");
  w.content =
      rectMake(rect.origin.x + window.origin.x, rect.origin.y + window.origin.y, window.size.width, window.size.height);
  return w;
}

void collect(const json& node, const Place& place, std::vector<ToplevelWindow>& out) {
  std::string type = text(node, "type");
  if ((type == "con" || type == "floating_con") && member(node, "shell")) {
    out.push_back(windowOf(node, place));
    return;
  }
  std::string current = type == "output" ? text(node, "current_workspace") : std::string();
  std::string layout = text(node, "layout");
  for (const char* key : {"nodes", "floating_nodes"}) {
    const json& list = children(node, key);
    for (const json& child : list) {
      Place inner{place.shownWorkspace, layout, list.size()};
      // The scratchpad's pseudo-output names no current workspace, so its windows never count as shown.
      if (type == "output") inner.shownWorkspace = !current.empty() && text(child, "name") == current;
      collect(child, inner, out);
    }
  }
}

}  // namespace

std::string swaySocketPath() {
  std::string path = environment("SWAYSOCK");
  if (!path.empty()) return path;

  // sway names its socket after its uid and pid; the compositor behind WAYLAND_DISPLAY tells both.
  std::string runtimeDir = environment("XDG_RUNTIME_DIR");
  if (runtimeDir.empty()) return "";
  std::string display = environment("WAYLAND_DISPLAY");
  if (display.empty()) display = "wayland-0";
  Socket compositor = connectTo(display.front() == '/' ? display : runtimeDir + "/" + display);
  if (!compositor) return "";
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(compositor.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return "";
  path = runtimeDir + "/sway-ipc." + std::to_string(peer.uid) + "." + std::to_string(peer.pid) + ".sock";
  return isSocket(path) ? path : "";
}

std::optional<std::string> swayExchange(int fd, std::uint32_t type, std::string_view payload,
                                        std::chrono::milliseconds timeout, std::size_t maxReply) {
  if (payload.size() > UINT32_MAX) return std::nullopt;
  std::string message(kMagic, sizeof kMagic);
  auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(&type), sizeof type);
  message.append(payload);
  if (!sendAll(fd, message.data(), message.size(), Clock::now() + timeout)) return std::nullopt;

  Clock::time_point deadline = Clock::now() + timeout;
  char header[kHeaderSize];
  if (!receiveAll(fd, header, sizeof header, deadline)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  std::uint32_t replyLength;
  std::uint32_t replyType;
  std::memcpy(&replyLength, header + sizeof kMagic, sizeof replyLength);
  std::memcpy(&replyType, header + sizeof kMagic + sizeof replyLength, sizeof replyType);
  if (replyType != type || replyLength > maxReply) return std::nullopt;
  std::string reply(replyLength, '\0');
  if (!receiveAll(fd, reply.data(), reply.size(), deadline)) return std::nullopt;
  return reply;
}

std::vector<ToplevelWindow> windowsFromTree(const json& tree) {
  std::vector<ToplevelWindow> windows;
  collect(tree, Place{}, windows);
  return windows;
}

std::optional<std::vector<ToplevelWindow>> toplevelWindows() {
  std::optional<std::string> reply = request(kSwayGetTree, "");
  if (!reply) return std::nullopt;
  json tree = json::parse(*reply, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  return windowsFromTree(tree);
}

bool focusWindow(std::int64_t id) {
  std::optional<std::string> reply = request(kSwayRunCommand, "[con_id=" + std::to_string(id) + "] focus");
  if (!reply) return false;
  // One result per command run: [{"success": true}], or success false with an error.
  json results = json::parse(*reply, nullptr, false);
  if (!results.is_array() || results.empty()) return false;
  for (const json& result : results) {
    const json* success = member(result, "success");
    if (!success || !success->is_boolean() || !success->get<bool>()) return false;
  }
  return true;
}

}  // namespace platform::wayland
