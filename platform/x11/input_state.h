// What this process's XTEST input holds on the X server, and the requests that change it: the keys and
// buttons our events hold down, the keymap as last read, the spare keycodes we may borrow, and the modifier
// keys pressed around an event. One record per process, shared by event posting (events.cpp), typing
// through spare keycodes (typing.cpp) and the release at exit or on a termination signal.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/x11/keymap.h"

namespace platform::x11 {

using Clock = std::chrono::steady_clock;

// A spare keycode (no keysyms of its own) that we may bind to a keysym.
struct Slot {
  xcb_keycode_t keycode = 0;
  xcb_keysym_t sym = kNoSymbol;        // what we bound it to; kNoSymbol while free
  bool held = false;                   // a key event of ours holds it down
  bool inBatch = false;                // bound for the strokes being assembled
  bool pendingWrite = false;           // bound or given back here but the change not yet sent
  bool borrowed = false;               // the server has (or is about to get) a binding of ours on it
  std::vector<std::uint8_t> original;  // its XKB symbol map as we found it, to put back
  Clock::time_point lastUse{};
};

struct InputState {
  xcb_connection_t* conn = nullptr;
  bool xtest = false;
  bool reclaimed = false;  // what a killed run left undone has been put back (before our first event)
  Keymap keymap;           // read when an event first needs it
  bool keymapRead = false;
  std::optional<xcb_get_keyboard_mapping_cookie_t> keymapRequest;  // sent, its reply not yet read
  std::vector<Slot> slots;
  // Keys pressed by our events and not yet released: virtual key -> keycode pressed for it (0 for fn).
  std::map<std::uint16_t, xcb_keycode_t> down;
  std::set<std::uint8_t> buttonsDown;     // mouse buttons pressed by our events and not yet released
  std::vector<xcb_keycode_t> typingHeld;  // modifiers held while a chunk of text is typed
  char16_t pendingHighSurrogate = 0;
  bool textEndedWithReturn = false;  // the last text typed ended with a carriage return
  std::array<std::int64_t, 2> pixelRest{0, 0};
  bool unsynced = false;          // requests sent since the last round trip
  bool deliveryDeferred = false;  // the caller flushes a batch itself
  // The focused client has handled every event we sent before this moment.
  Clock::time_point caughtUpBefore{};
  bool pingsUnanswered = false;  // a ping timed out once: the fixed settle times only, from then on
};

// Held by every entry point that touches the state: the termination watcher releases input from its own
// thread.
extern std::mutex inputMutex;

// The process's state, made on first use: the connection and XTEST, asked for together with the first
// requests of the record scan. Never destroyed.
InputState& inputState();

// Before an event is posted: what a killed run left undone put back (once), and the keymap read when the
// event needs it (keys, modifiers). The keymap request rides with the record scan's round trip.
void prepareToPost(InputState& s, bool needsKeymap);

// The connection is open and has XTEST.
bool usable(const InputState& s);

// Queues the record of what we hold and have borrowed (see input_claims.h).
void publishState(const InputState& s);

// Sends what was queued, the record of what we hold first.
void flushOut(InputState& s);

// Waits until the server has handled everything sent so far.
void syncServer(InputState& s);

void fakeKey(InputState& s, xcb_keycode_t keycode, bool press);

std::vector<xcb_keycode_t> slotKeycodes(const InputState& s);

// The keycode that carries the keysym in the real keymap (spare slots excluded), lowest column first.
std::optional<xcb_keycode_t> keycodeForKeysym(const InputState& s, xcb_keysym_t sym);

// True when the flags name a modifier that has a key to press.
bool namesModifier(std::uint64_t flags);

// True when our events hold either key of the modifier that sets the flag mask.
bool modifierHeld(const InputState& s, std::uint64_t flagMask);

// Presses the modifier keys the flags name that are not down yet; gives the keycodes pressed, in order.
// `ownKey` is the virtual key of the event's own key: a modifier key never needs a second key for its flag.
std::vector<xcb_keycode_t> pressMissingModifiers(InputState& s, std::uint64_t flags,
                                                 std::optional<std::uint16_t> ownKey);

void releaseModifiers(InputState& s, const std::vector<xcb_keycode_t>& pressed);

// `track`: the press is recorded among what we hold (released at exit, claimed for a later run to undo).
// A release is always taken off the record.
void fakeButton(InputState& s, std::uint8_t button, bool press, bool track = true);

// Releases every key and button our events pressed and still hold (modifiers included) and gives back every
// keycode borrowed for characters missing from the keymap, restoring the mapping exactly. Registered to run
// at exit, so no program leaves a key or button held; safe to call at any time.
void releaseInput();

}  // namespace platform::x11
