// The hub's side of its socket: the connections of the programs, what each one holds down, and the
// execution of their batches on the seat's devices, one whole batch at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/wayland/hub/seat_devices.h"
#include "platform/wayland/hub_protocol.h"

struct xkb_context;

namespace platform::wayland::hub {

// One program connected to the hub, and what its operations hold down (evdev keys and buttons) and the
// depressed modifiers it keeps between its batches.
struct Connection {
  UniqueFd socket;
  std::set<std::uint32_t> keys;
  std::set<std::uint32_t> buttons;
  std::uint32_t restingMask = 0;
};

struct Hub {
  SeatDevices devices;
  std::unique_ptr<xkb_context, void (*)(xkb_context*)> xkb{nullptr, nullptr};
  UniqueFd listener;
  std::string socketPath;
  dev_t socketDevice = 0;  // the socket file we made, so that we only ever remove our own
  ino_t socketInode = 0;
  std::list<Connection> connections;
  // How many connections hold each key and button: the compositor sees a press when the first one presses
  // and a release when the last one lets go, as an X server drops a second press of a key already down.
  std::map<std::uint32_t, int> keyHolders;
  std::map<std::uint32_t, int> buttonHolders;
  std::uint32_t lockedMask = 0;  // Caps Lock and Num Lock, toggled by their keys for everyone
  // Buttons pressed to stay (mouse-down): held by the session rather than a connection, counted once among
  // the holders, until a release of the button from any connection.
  std::set<std::uint32_t> keptButtons;
  // Where our motion last put the pointer (layout points); nothing until the first motion.
  std::optional<std::pair<double, double>> pointer;
};

// The pointer state answers carry.
PointerState pointerState(const Hub& hub);

// Listens on the path (a stale socket file left there is replaced: the caller holds the start lock and
// found nobody answering), owner-only. False with errno on failure.
bool listenAt(Hub& hub, const std::string& path);

// Accepts the programs waiting (only our own user's).
void acceptConnections(Hub& hub);

// Reads one datagram from the connection and answers it. After `closed` the caller lets go of what the
// connection held (releaseConnection) and drops it. `otherVersion` is not answered yet: the program wants a
// hub of its own version, which it can start once this one has stepped aside; the caller answers then.
enum class Served { answered, otherVersion, closed };
Served serveConnection(Hub& hub, Connection& connection);
// Sends the answer to a batch; false when the connection is gone.
bool answer(Connection& connection, Status status, const PointerState& pointer = {});

// Releases every key and button the connection holds and takes its modifiers out of everyone's.
void releaseConnection(Hub& hub, Connection& connection);

// The keymap as xkbcommon writes it out once compiled (as the compositor passes it on to clients); nothing
// when it does not compile.
std::optional<std::string> compiledKeymap(xkb_context* context, const std::string& text);

// Runs the batch's operations on the devices and waits for the compositor to have handled them.
Status executeBatch(Hub& hub, Connection& connection, const Batch& batch, const std::vector<UniqueFd>& keymaps);

// Removes the socket file when it is still the one we made.
void removeSocketFile(Hub& hub);

}  // namespace platform::wayland::hub
