// What the programs and the input hub (velmora-input-hub) say to each other over the hub's socket: one
// SOCK_SEQPACKET datagram per batch of input operations, with the keymaps the batch uploads attached as file
// descriptors (SCM_RIGHTS), and one datagram back per batch saying whether it was delivered. Both ends are
// built from the same sources, and a batch names the version it was written for. The operations are low
// level (evdev codes, modifier masks, layout points); what they mean for an app is decided by the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/unique_fd.h"

namespace platform::wayland::hub {

inline constexpr std::uint16_t kProtocolVersion = 2;

// Limits a hub enforces on every batch, so that a broken client cannot make it post without end.
inline constexpr std::size_t kMaxOps = 4096;
inline constexpr std::size_t kMaxKeymaps = 16;
inline constexpr std::size_t kMaxKeymapBytes = 1 << 20;
inline constexpr std::int32_t kMaxAxisSteps = 100;
// The largest datagram either side sends.
inline constexpr std::size_t kMaxDatagram = 16 + 40 * kMaxOps;

enum class OpKind : std::uint8_t {
  // The depressed modifier mask for the events that follow. Unless `exact`, the hub adds what the other
  // connections hold and the locked modifiers (Caps Lock); an exact mask is sent as it is, nothing locked:
  // typed text depends on nothing but its own strokes.
  modifiers = 1,
  // Upload the keymap attached as file descriptor `index` (skipped when it is the keyboard's keymap already).
  keymap = 2,
  // Press or release evdev key `code`.
  key = 3,
  // Move the pointer to (x, y), in the output layout's logical points.
  motion = 4,
  // Press or release evdev button `code`. A press marked `keep` belongs to no connection: it stays when the
  // connection closes (mouse-down). Any release of the button, from any connection, lets it go.
  button = 5,
  // `steps` wheel steps on `code` (0: vertical, positive down; 1: horizontal, positive right).
  axis = 6,
  // Release every key and button this connection holds.
  releaseAll = 7,
  // Nothing: a batch of it asks for the answer's pointer state alone.
  query = 8,
};

struct Op {
  OpKind kind = OpKind::modifiers;
  std::uint32_t code = 0;   // key, button, axis
  std::uint32_t mask = 0;   // modifiers
  std::uint32_t index = 0;  // keymap
  bool down = false;        // key, button
  bool exact = false;       // modifiers
  bool keep = false;        // button
  std::int32_t steps = 0;   // axis
  double x = 0;             // motion
  double y = 0;
};

// The operations of one batch and the depressed modifier mask the connection holds once it is done (its
// modifier keys down), which the hub keeps for the time between batches.
struct Batch {
  std::uint32_t restingMask = 0;
  std::vector<Op> ops;
};

inline Op modifiersOp(std::uint32_t mask, bool exact = false) {
  Op op;
  op.kind = OpKind::modifiers;
  op.mask = mask;
  op.exact = exact;
  return op;
}
inline Op keymapOp(std::uint32_t index) {
  Op op;
  op.kind = OpKind::keymap;
  op.index = index;
  return op;
}
inline Op keyOp(std::uint32_t code, bool down) {
  Op op;
  op.kind = OpKind::key;
  op.code = code;
  op.down = down;
  return op;
}
inline Op motionOp(double x, double y) {
  Op op;
  op.kind = OpKind::motion;
  op.x = x;
  op.y = y;
  return op;
}
inline Op buttonOp(std::uint32_t code, bool down) {
  Op op;
  op.kind = OpKind::button;
  op.code = code;
  op.down = down;
  return op;
}
inline Op axisOp(std::uint32_t axis, std::int32_t steps) {
  Op op;
  op.kind = OpKind::axis;
  op.code = axis;
  op.steps = steps;
  return op;
}
inline Op keptButtonOp(std::uint32_t code) {
  Op op = buttonOp(code, true);
  op.keep = true;
  return op;
}
inline Op queryOp() {
  Op op;
  op.kind = OpKind::query;
  return op;
}
inline Op releaseAllOp() {
  Op op;
  op.kind = OpKind::releaseAll;
  return op;
}

bool operator==(const Op& a, const Op& b);

// The datagram of a batch; nothing when it has more than kMaxOps operations.
std::optional<std::vector<std::uint8_t>> encodeBatch(const Batch& batch);

enum class DecodeError { none, version, malformed };
struct Decoded {
  DecodeError error = DecodeError::none;
  Batch batch;
};
// A batch as the hub takes it: every operation checked (known kind, finite point, key and button codes an
// XKB keymap and the pointer can carry, keymap indices below `keymapCount`, steps within kMaxAxisSteps).
Decoded decodeBatch(std::span<const std::uint8_t> datagram, std::size_t keymapCount);

enum class Status : std::uint32_t {
  ok = 0,
  failed = 1,    // the compositor did not take the whole batch
  rejected = 2,  // malformed, or a keymap that does not compile
  version = 3,   // written for another version of the hub: start the one installed
};
// What every answer carries besides its status: where the hub last put the pointer (the compositor tells no
// client where it is) and the buttons held on the seat by anyone through the hub, bit n for BTN_MOUSE + n.
struct PointerState {
  bool located = false;  // the hub has moved the pointer since it started
  double x = 0;
  double y = 0;
  std::uint32_t buttons = 0;
  bool operator==(const PointerState&) const = default;
};
std::vector<std::uint8_t> encodeReply(Status status, const PointerState& pointer = {});
std::optional<Status> decodeReply(std::span<const std::uint8_t> datagram);
// The pointer state of an answer that decodeReply reads.
std::optional<PointerState> decodeReplyPointer(std::span<const std::uint8_t> datagram);

// Where the hub of a Wayland display listens, and the lock file beside it that serialises starting one:
// $XDG_RUNTIME_DIR/velmora-input-<display>.sock, with each '/' of the display name (it may be a path) made
// '_'. Empty when the path would not fit a unix socket address.
std::string socketPath(std::string_view runtimeDir, std::string_view display);
std::string lockPath(std::string_view socketPath);

using platform::UniqueFd;

// Sends one datagram with the descriptors attached; false when it did not go whole.
bool sendDatagram(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds);

enum class ReceiveResult { datagram, closed, failed };
// Receives one datagram of at most kMaxDatagram bytes and the descriptors that came with it (close-on-exec).
// A datagram cut short (too long, or too many descriptors) is `failed`, its descriptors closed.
ReceiveResult receiveDatagram(int socket, std::vector<std::uint8_t>& bytes, std::vector<UniqueFd>& fds);

// A sealed memory file holding the text and a terminating NUL, as wl_keyboard keymaps are passed.
UniqueFd keymapFile(std::string_view text);
// The text of a keymap file (without the NUL); nothing when it cannot be read or is larger than
// kMaxKeymapBytes.
std::optional<std::string> readKeymapFile(int fd);

}  // namespace platform::wayland::hub
