#include "platform/wayland/hub/hub_server.h"

#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/wayland/keymap_text.h"

namespace platform::wayland::hub {
namespace {

// How long a batch may wait for the compositor to have handled it.
constexpr auto kBatchTimeout = std::chrono::seconds(5);

std::uint32_t othersMask(const Hub& hub, const Connection* except) {
  std::uint32_t mask = 0;
  for (const Connection& connection : hub.connections) {
    if (&connection != except) mask |= connection.restingMask;
  }
  return mask;
}

// A press that reaches the compositor of a locking key toggles its modifier for everyone.
std::uint32_t lockToggle(std::uint32_t code) {
  if (code == KEY_CAPSLOCK) return kLockMask;
  if (code == KEY_NUMLOCK) return kNumLockMask;
  return 0;
}

void pressKey(Hub& hub, Connection& connection, std::uint32_t code, bool down) {
  if (down) {
    if (!connection.keys.insert(code).second) return;  // held already
    if (hub.keyHolders[code]++ > 0) return;
    sendKey(hub.devices, code, true);
    if (const std::uint32_t toggle = lockToggle(code)) {
      hub.lockedMask ^= toggle;
      const std::uint32_t depressed = hub.devices.sent ? hub.devices.sent->depressed : 0;
      sendModifiers(hub.devices, {depressed, hub.lockedMask});
    }
    return;
  }
  if (!connection.keys.erase(code)) return;  // not ours to release
  if (--hub.keyHolders[code] > 0) return;
  hub.keyHolders.erase(code);
  sendKey(hub.devices, code, false);
}

// One holder fewer; the compositor sees the release when it was the last.
void dropButtonHolder(Hub& hub, std::uint32_t code) {
  if (--hub.buttonHolders[code] > 0) return;
  hub.buttonHolders.erase(code);
  sendButton(hub.devices, code, false);
}

void pressButton(Hub& hub, Connection& connection, std::uint32_t code, bool down, bool keep) {
  if (down) {
    if (keep ? !hub.keptButtons.insert(code).second : !connection.buttons.insert(code).second) return;
    if (hub.buttonHolders[code]++ > 0) return;
    sendButton(hub.devices, code, true);
    return;
  }
  // A release lets go of a kept press too, whoever made it: mouse-up from a later program, or a click of
  // that button, ends it as either does on X11.
  const bool own = connection.buttons.erase(code) > 0;
  const bool kept = hub.keptButtons.erase(code) > 0;
  if (own) dropButtonHolder(hub, code);
  if (kept) dropButtonHolder(hub, code);
}

// Keys and the connection's modifiers go before the buttons, so that a button let go does not come with
// modifiers that were only held by keys being let go.
void releaseHeld(Hub& hub, Connection& connection) {
  const std::set<std::uint32_t> keys = connection.keys;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) pressKey(hub, connection, *it, false);
  connection.restingMask = 0;
  sendModifiers(hub.devices, {othersMask(hub, &connection), hub.lockedMask});
  const std::set<std::uint32_t> buttons = connection.buttons;
  // Only the connection's own: a kept press outlives it.
  for (std::uint32_t button : buttons) {
    connection.buttons.erase(button);
    dropButtonHolder(hub, button);
  }
}

// Gives the keyboard its keymap again after the compositor replaced it.
bool restoreKeymap(Hub& hub) {
  UniqueFd file = keymapFile(hub.devices.keymap);
  if (!file) return false;
  sendKeymap(hub.devices, file.get(), static_cast<std::uint32_t>(hub.devices.keymap.size() + 1), hub.devices.keymap,
             hub.devices.keymapCompiled);
  return true;
}

}  // namespace

std::optional<std::string> compiledKeymap(xkb_context* context, const std::string& text) {
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(context, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return std::nullopt;
  char* written = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  xkb_keymap_unref(keymap);
  if (!written) return std::nullopt;
  std::string compiled(written);
  std::free(written);
  return compiled;
}

bool listenAt(Hub& hub, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return false;
  ::unlink(path.c_str());
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(previous);
  if (bound != 0 || ::listen(listener.get(), 64) != 0) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  hub.listener = std::move(listener);
  hub.socketPath = path;
  hub.socketDevice = st.st_dev;
  hub.socketInode = st.st_ino;
  return true;
}

void acceptConnections(Hub& hub) {
  while (hub.listener) {
    UniqueFd socket(::accept4(hub.listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // The runtime directory is the user's own already; a connection from anyone else is still refused.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) continue;
    Connection connection;
    connection.socket = std::move(socket);
    hub.connections.push_back(std::move(connection));
  }
}

Status executeBatch(Hub& hub, Connection& connection, const Batch& batch, const std::vector<UniqueFd>& keymaps) {
  // Every keymap is read and compiled before anything is posted: a batch goes whole or not at all, and a keymap
  // the compositor could not compile would end our connection to it.
  struct Keymap {
    std::string text;
    std::string compiled;
  };
  std::vector<std::optional<Keymap>> texts(keymaps.size());
  for (const Op& op : batch.ops) {
    if (op.kind != OpKind::keymap || texts[op.index]) continue;
    std::optional<std::string> text = readKeymapFile(keymaps[op.index].get());
    if (!text) return Status::rejected;
    std::optional<std::string> compiled =
        *text == hub.devices.keymap ? hub.devices.keymapCompiled : compiledKeymap(hub.xkb.get(), *text);
    if (!compiled) return Status::rejected;
    texts[op.index] = Keymap{std::move(*text), std::move(*compiled)};
  }
  // A keymap the compositor put on our keyboard since the last batch (its layout setting) goes before our keys.
  dispatchArrived(hub.devices);
  for (const Op& op : batch.ops) {
    if (hub.devices.keymapReplaced && op.kind == OpKind::key && !restoreKeymap(hub)) return Status::failed;
    switch (op.kind) {
      case OpKind::modifiers:
        if (op.exact)
          sendModifiers(hub.devices, {op.mask, 0});
        else
          sendModifiers(hub.devices, {op.mask | othersMask(hub, &connection), hub.lockedMask});
        break;
      case OpKind::keymap: {
        const Keymap& keymap = *texts[op.index];
        if (keymap.text != hub.devices.keymap || hub.devices.keymapReplaced) {
          sendKeymap(hub.devices, keymaps[op.index].get(), static_cast<std::uint32_t>(keymap.text.size() + 1),
                     keymap.text, keymap.compiled);
        }
        break;
      }
      case OpKind::key:
        pressKey(hub, connection, op.code, op.down);
        break;
      case OpKind::motion:
        if (!sendMotion(hub.devices, op.x, op.y)) return Status::failed;
        hub.pointer = std::make_pair(op.x, op.y);
        break;
      case OpKind::button:
        pressButton(hub, connection, op.code, op.down, op.keep);
        break;
      case OpKind::query:
        break;
      case OpKind::axis:
        sendAxisSteps(hub.devices, op.code, op.steps);
        break;
      case OpKind::releaseAll:
        releaseHeld(hub, connection);
        break;
    }
  }
  connection.restingMask = batch.restingMask;
  sendModifiers(hub.devices, {othersMask(hub, nullptr), hub.lockedMask});
  const bool untypable = std::exchange(hub.devices.keyUntypable, false);
  return roundtrip(hub.devices, Clock::now() + kBatchTimeout) && !untypable ? Status::ok : Status::failed;
}

Served serveConnection(Hub& hub, Connection& connection) {
  std::vector<std::uint8_t> bytes;
  std::vector<UniqueFd> fds;
  const ReceiveResult received = receiveDatagram(connection.socket.get(), bytes, fds);
  if (received == ReceiveResult::closed) return Served::closed;
  Status status = Status::rejected;
  if (received == ReceiveResult::datagram) {
    const Decoded decoded = decodeBatch(bytes, fds.size());
    if (decoded.error == DecodeError::version) return Served::otherVersion;
    if (decoded.error == DecodeError::none) status = executeBatch(hub, connection, decoded.batch, fds);
  }
  return answer(connection, status, pointerState(hub)) ? Served::answered : Served::closed;
}

PointerState pointerState(const Hub& hub) {
  PointerState state;
  if (hub.pointer) {
    state.located = true;
    state.x = hub.pointer->first;
    state.y = hub.pointer->second;
  }
  for (const auto& [code, holders] : hub.buttonHolders)
    if (holders > 0 && code >= BTN_MOUSE && code < BTN_MOUSE + 32) state.buttons |= 1u << (code - BTN_MOUSE);
  return state;
}

bool answer(Connection& connection, Status status, const PointerState& pointer) {
  const std::vector<std::uint8_t> reply = encodeReply(status, pointer);
  return sendDatagram(connection.socket.get(), reply, {});
}

void releaseConnection(Hub& hub, Connection& connection) {
  if (hub.devices.broken) return;
  const bool held = !connection.keys.empty() || !connection.buttons.empty() || connection.restingMask;
  releaseHeld(hub, connection);
  if (held) roundtrip(hub.devices, Clock::now() + kBatchTimeout);
}

void removeSocketFile(Hub& hub) {
  if (hub.socketPath.empty()) return;
  struct stat st {};
  if (::stat(hub.socketPath.c_str(), &st) == 0 && st.st_dev == hub.socketDevice && st.st_ino == hub.socketInode) {
    ::unlink(hub.socketPath.c_str());
  }
  hub.socketPath.clear();
}

}  // namespace platform::wayland::hub
