#include "platform/x11/input_state.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/events.h"
#include "platform/linux/termination.h"
#include "platform/x11/input_claims.h"
#include "platform/x11/typing.h"
#include "platform/x11/x_connection.h"

namespace platform::x11 {

std::mutex inputMutex;

namespace {

// Lets go of every key and button our events hold and gives back the borrowed keycodes. Without the keymap
// lock the keycodes stay bound, named by our record, and the next run of any of our programs puts them back.
void releaseLocked() {
  InputState& s = inputState();
  if (!usable(s)) return;
  for (auto it = s.down.rbegin(); it != s.down.rend(); ++it) fakeKey(s, it->second, false);
  s.down.clear();
  for (std::uint8_t button : std::set<std::uint8_t>(s.buttonsDown)) fakeButton(s, button, false);
  for (Slot& slot : s.slots) slot.held = false;
  if (std::any_of(s.slots.begin(), s.slots.end(), [](const Slot& slot) { return slot.borrowed; })) {
    if (KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait)) giveBackSlots(s);
  }
  flushOut(s);
  syncServer(s);
}

void releaseAtExit() { releaseInput(); }

const ModifierKey* modifierOfKey(std::uint16_t virtualKey) {
  for (const ModifierKey& m : kModifierKeys) {
    if (m.leftKey == virtualKey || m.rightKey == virtualKey) return &m;
  }
  return nullptr;
}

}  // namespace

InputState& inputState() {
  // Never destroyed: the exit hook below uses it after static destructors may have started.
  static InputState& s = *[] {
    auto* st = new InputState;
    st->conn = connection();
    if (!st->conn || xcb_connection_has_error(st->conn)) {
      st->conn = nullptr;
      return st;
    }
    // One round trip for XTEST and the first requests of the record scan; the watcher's thread starts while
    // the server answers.
    xcb_prefetch_extension_data(st->conn, &xcb_test_id);
    startReclaimScan();
    xcb_flush(st->conn);
    // Registered after the connection exists, so it runs before the connection is closed.
    std::atexit(releaseAtExit);
    desktop::watchTerminationSignals(inputMutex, releaseLocked);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(st->conn, &xcb_test_id);
    st->xtest = ext && ext->present;
    return st;
  }();
  return s;
}

void prepareToPost(InputState& s, bool needsKeymap) {
  if (!s.reclaimed) {
    s.reclaimed = true;
    if (needsKeymap && !s.keymapRead) s.keymapRequest = requestKeymap(s.conn);
    // Before the keymap is read, so that keycodes a killed run left bound count as spare again.
    if (reclaimAbandonedInput() && s.keymapRequest) {
      xcb_discard_reply(s.conn, s.keymapRequest->sequence);
      s.keymapRequest.reset();
    }
  }
  if (needsKeymap && !s.keymapRead) refreshKeymap(s);
}

void releaseInput() {
  std::lock_guard<std::mutex> lock(inputMutex);
  releaseLocked();
}

bool usable(const InputState& s) { return s.conn && s.xtest && !xcb_connection_has_error(s.conn); }

void publishState(const InputState& s) {
  InputClaims claims;
  for (const Slot& slot : s.slots) {
    if (slot.borrowed) claims.borrowed.push_back({slot.keycode, slot.original});
  }
  for (const auto& [virtualKey, keycode] : s.down) {
    if (keycode) claims.keys.push_back(keycode);
  }
  claims.keys.insert(claims.keys.end(), s.typingHeld.begin(), s.typingHeld.end());
  claims.buttons.assign(s.buttonsDown.begin(), s.buttonsDown.end());
  publishClaims(claims);
}

void flushOut(InputState& s) {
  publishState(s);
  xcb_flush(s.conn);
}

void syncServer(InputState& s) {
  if (!s.unsynced) return;
  free(xcb_get_input_focus_reply(s.conn, xcb_get_input_focus(s.conn), nullptr));
  s.unsynced = false;
}

void fakeKey(InputState& s, xcb_keycode_t keycode, bool press) {
  if (keycode == 0) return;
  xcb_test_fake_input(s.conn, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                      0);
  s.unsynced = true;
}

void fakeButton(InputState& s, std::uint8_t button, bool press, bool track) {
  xcb_test_fake_input(s.conn, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                      0, 0, 0);
  if (press && track)
    s.buttonsDown.insert(button);
  else
    s.buttonsDown.erase(button);
  s.unsynced = true;
}

std::vector<xcb_keycode_t> slotKeycodes(const InputState& s) {
  std::vector<xcb_keycode_t> codes;
  for (const Slot& slot : s.slots) codes.push_back(slot.keycode);
  return codes;
}

std::optional<xcb_keycode_t> keycodeForKeysym(const InputState& s, xcb_keysym_t sym) {
  std::vector<xcb_keycode_t> skip = slotKeycodes(s);
  for (int column = 0; column < s.keymap.perKeycode; ++column) {
    if (auto code = findInColumn(s.keymap, sym, column, skip)) return code;
  }
  return std::nullopt;
}

bool namesModifier(std::uint64_t flags) {
  return std::any_of(std::begin(kModifierKeys), std::end(kModifierKeys),
                     [&](const ModifierKey& m) { return (flags & m.flagMask) && m.leftKey != kKeyFn; });
}

bool modifierHeld(const InputState& s, std::uint64_t flagMask) {
  for (const ModifierKey& m : kModifierKeys) {
    if (m.flagMask == flagMask) return s.down.count(m.leftKey) || s.down.count(m.rightKey);
  }
  return false;
}

std::vector<xcb_keycode_t> pressMissingModifiers(InputState& s, std::uint64_t flags,
                                                 std::optional<std::uint16_t> ownKey) {
  const ModifierKey* own = ownKey ? modifierOfKey(*ownKey) : nullptr;
  std::vector<xcb_keycode_t> pressed;
  for (const ModifierKey& m : kModifierKeys) {
    // fn has no X keysym: there is nothing to press for it.
    if (!(flags & m.flagMask) || own == &m || m.leftKey == kKeyFn) continue;
    if (s.down.count(m.leftKey) || s.down.count(m.rightKey)) continue;
    auto code = keycodeForKeysym(s, virtualKeyKeysym(m.leftKey));
    if (!code) continue;
    fakeKey(s, *code, true);
    pressed.push_back(*code);
  }
  return pressed;
}

void releaseModifiers(InputState& s, const std::vector<xcb_keycode_t>& pressed) {
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) fakeKey(s, *it, false);
}

}  // namespace platform::x11
