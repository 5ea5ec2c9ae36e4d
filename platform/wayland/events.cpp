// Event posting on a wlroots seat, through the session's input hub: each posted event becomes one batch of
// operations (input_translation.h) that the hub delivers whole before it answers. While delivery is
// deferred, events gather into one batch that goes when the deferral ends. The hub lets go of whatever our
// events hold when our connection closes, however the process ends; releaseInput does it at once.
#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/wayland/backend.h"
#include "platform/wayland/input_hub_client.h"
#include "platform/wayland/input_translation.h"

namespace platform::wayland {
namespace {

constexpr auto kRetryAfterFailure = std::chrono::seconds(5);

struct PostingState {
  std::mutex mutex;
  InputState input;
  hub::UniqueFd socket;
  // After a hub could not be had, calls fail at once until this moment rather than each waiting again.
  std::chrono::steady_clock::time_point nextAttempt{};
  bool deferred = false;
  Outgoing pending;
  bool exitHook = false;
};

// Never destroyed: the exit hook uses it after static destructors may have run.
PostingState& postingState() {
  static PostingState& state = *new PostingState;
  return state;
}

void releaseAtExit();

bool connected(PostingState& s) {
  if (s.socket) return true;
  if (std::chrono::steady_clock::now() < s.nextAttempt) return false;
  s.socket = connectToHub();
  if (!s.socket) s.nextAttempt = std::chrono::steady_clock::now() + kRetryAfterFailure;
  if (s.socket && !s.exitHook) {
    s.exitHook = true;
    std::atexit(releaseAtExit);
  }
  return static_cast<bool>(s.socket);
}

// Sends one batch and waits for the hub's answer. A batch that could not be sent at all went nowhere, so it is
// sent again on a new connection (the hub may have ended between two of our events after its idle time); one
// that the hub answered for another version goes to a hub of ours once that one has stepped aside.
bool deliver(PostingState& s, const Outgoing& out, std::optional<hub::PointerState>* pointer = nullptr) {
  if (out.batch.ops.empty()) return true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connected(s)) return false;
    const Exchange exchange = exchangeBatch(s.socket.get(), out);
    if (pointer) *pointer = exchange.pointer;
    if (exchange.status && *exchange.status != hub::Status::version) return *exchange.status == hub::Status::ok;
    s.socket.reset();
    if (exchange.sent && !exchange.status) return false;  // it may have been delivered: never twice
  }
  return false;
}

bool flushPending(PostingState& s) {
  Outgoing out = std::move(s.pending);
  s.pending = {};
  return deliver(s, out);
}

// Appends a batch to the deferred one; false when the two do not fit in one datagram.
bool merge(Outgoing& into, Outgoing&& more) {
  if (into.keymaps.size() + more.keymaps.size() > hub::kMaxKeymaps ||
      into.batch.ops.size() + more.batch.ops.size() > hub::kMaxOps)
    return false;
  const auto offset = static_cast<std::uint32_t>(into.keymaps.size());
  for (hub::Op& op : more.batch.ops) {
    if (op.kind == hub::OpKind::keymap) op.index += offset;
    into.batch.ops.push_back(op);
  }
  for (std::string& keymap : more.keymaps) into.keymaps.push_back(std::move(keymap));
  into.batch.restingMask = more.batch.restingMask;
  return true;
}

void releaseLocked(PostingState& s) {
  if (!s.socket) return;
  if (!s.pending.batch.ops.empty()) flushPending(s);
  if (s.input.heldKeys.empty() && s.input.heldButtons.empty()) return;
  s.input.heldKeys.clear();
  s.input.heldButtons.clear();
  Outgoing out;
  out.batch.ops.push_back(hub::releaseAllOp());
  out.batch.restingMask = 0;
  deliver(s, out);
}

void releaseAtExit() { releaseInput(); }

}  // namespace

bool inputUsable() {
  PostingState& s = postingState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return connected(s);
}

bool postEvent(const Event& event) {
  PostingState& s = postingState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!connected(s)) return false;
  Outgoing out;
  appendEvent(s.input, event, out);
  if (!s.deferred) return deliver(s, out);
  if (merge(s.pending, std::move(out))) return true;
  // Too much for one batch: what waits goes first, and the new event starts the next batch.
  const bool sent = flushPending(s);
  s.pending = std::move(out);
  return sent;
}

void setDeliveryDeferred(bool deferred) {
  PostingState& s = postingState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.deferred = deferred;
  if (!deferred && !s.pending.batch.ops.empty()) flushPending(s);
}

namespace {

// The hub's answer to a batch that only asks: where it last put the pointer and what is held on the seat.
std::optional<hub::PointerState> queryPointer() {
  PostingState& s = postingState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!connected(s)) return std::nullopt;
  if (!s.pending.batch.ops.empty() && !flushPending(s)) return std::nullopt;
  Outgoing out;
  out.batch.ops.push_back(hub::queryOp());
  out.batch.restingMask = heldMask(s.input);
  std::optional<hub::PointerState> pointer;
  if (!deliver(s, out, &pointer)) return std::nullopt;
  return pointer;
}

}  // namespace

std::optional<Point> pointerLocation() {
  std::optional<hub::PointerState> pointer = queryPointer();
  if (!pointer || !pointer->located) return std::nullopt;
  return Point{pointer->x, pointer->y};
}

bool buttonDown(std::uint32_t button) {
  std::uint32_t code = 0;
  switch (button) {
    case kMouseButtonLeft:
      code = BTN_LEFT;
      break;
    case kMouseButtonRight:
      code = BTN_RIGHT;
      break;
    case kMouseButtonCenter:
      code = BTN_MIDDLE;
      break;
    default:
      return false;
  }
  std::optional<hub::PointerState> pointer = queryPointer();
  return pointer && (pointer->buttons & (1u << (code - BTN_MOUSE)));
}

void releaseInput() {
  PostingState& s = postingState();
  std::lock_guard<std::mutex> lock(s.mutex);
  releaseLocked(s);
}

}  // namespace platform::wayland
