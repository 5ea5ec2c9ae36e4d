#include "platform/x11/typing.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "common/unicode.h"
#include "platform/events.h"
#include "platform/linux/termination.h"
#include "platform/x11/client_ping.h"
#include "platform/x11/input_claims.h"
#include "platform/x11/x_connection.h"

namespace platform::x11 {
namespace {

struct Stroke {
  xcb_keycode_t keycode = 0;
  bool shift = false;
};

// Sends the pending slot bindings in one mapping change (see queueKeycodeChanges): one change means one
// refetch of the keymap by each client. A keycode bound for the first time keeps the symbol map it had, to
// be put back exactly; the record names it before the change reaches the server.
void writePendingSlots(InputState& s) {
  std::vector<Slot*> pending;
  for (Slot& slot : s.slots) {
    if (slot.pendingWrite) pending.push_back(&slot);
  }
  if (pending.empty()) return;
  std::sort(pending.begin(), pending.end(), [](const Slot* a, const Slot* b) { return a->keycode < b->keycode; });
  std::optional<XkbKeys> current = readXkbKeys(s.conn, pending.front()->keycode, pending.back()->keycode);
  std::vector<KeycodeChange> changes;
  for (Slot* slot : pending) {
    if (slot->sym != kNoSymbol && !slot->borrowed) {
      slot->original = current ? current->keys[slot->keycode - current->first] : std::vector<std::uint8_t>{};
      slot->borrowed = true;
    }
    changes.push_back({slot->keycode, slot->sym, slot->original});
  }
  publishState(s);
  queueKeycodeChanges(s.conn, s.keymap, changes, std::move(current));
  for (Slot* slot : pending) {
    slot->pendingWrite = false;
    if (slot->sym == kNoSymbol) {
      slot->borrowed = false;
      slot->original.clear();
    }
  }
  s.unsynced = true;
  publishState(s);
}

// Waits until clients had time to translate the last events that went through the slot: until the
// focused client answers a ping sent after them, or, when it does not take pings, for the settle time.
void waitSettled(InputState& s, const Slot& slot, std::chrono::milliseconds settle) {
  syncServer(s);
  if (slot.lastUse < s.caughtUpBefore) return;
  if (!s.pingsUnanswered) {
    const auto asked = Clock::now();
    const PingAnswer answer = pingFocusedClient(kPingTimeout);
    if (answer == PingAnswer::answered) {
      s.caughtUpBefore = asked;
      return;
    }
    s.pingsUnanswered = answer == PingAnswer::timedOut;
  }
  auto ready = slot.lastUse + settle;
  auto now = Clock::now();
  if (now < ready) std::this_thread::sleep_for(ready - now);
}

// A slot bound to the keysym: one already bound to it, a free one, or the least recently used one that is
// not part of the current batch nor held. Nothing when every slot is taken by the batch or held.
Slot* bindSlot(InputState& s, xcb_keysym_t sym) {
  for (Slot& slot : s.slots) {
    if (slot.sym == sym && !slot.held) return &slot;
  }
  Slot* chosen = nullptr;
  for (Slot& slot : s.slots) {
    if (slot.sym == kNoSymbol) {
      chosen = &slot;
      break;
    }
  }
  if (!chosen) {
    for (Slot& slot : s.slots) {
      if (slot.held || slot.inBatch) continue;
      if (!chosen || slot.lastUse < chosen->lastUse) chosen = &slot;
    }
    if (chosen) waitSettled(s, *chosen, kRebindSettle);
  }
  if (!chosen) return nullptr;
  chosen->sym = sym;
  chosen->pendingWrite = true;
  return chosen;
}

void sendStrokes(InputState& s, std::vector<Stroke>& strokes) {
  writePendingSlots(s);
  std::optional<xcb_keycode_t> shiftKey;
  for (const Stroke& stroke : strokes) {
    bool tempShift = stroke.shift && !modifierHeld(s, kEventFlagMaskShift);
    if (tempShift && !shiftKey) shiftKey = keycodeForKeysym(s, virtualKeyKeysym(kKeyShift));
    if (tempShift && shiftKey) fakeKey(s, *shiftKey, true);
    fakeKey(s, stroke.keycode, true);
    fakeKey(s, stroke.keycode, false);
    if (tempShift && shiftKey) fakeKey(s, *shiftKey, false);
  }
  strokes.clear();
  flushOut(s);
  auto now = Clock::now();
  for (Slot& slot : s.slots) {
    if (slot.inBatch) slot.lastUse = now;
    slot.inBatch = false;
  }
}

// The Caps_Lock key when Caps Lock is on: letters would come out in the other case, so typing turns it off
// around the text and back on after (what xdotool's --clearmodifiers does).
std::optional<xcb_keycode_t> activeCapsLock(InputState& s) {
  auto pointer = reply(xcb_query_pointer_reply(s.conn, xcb_query_pointer(s.conn, root()), nullptr));
  if (!pointer || !(pointer->mask & XCB_MOD_MASK_LOCK)) return std::nullopt;
  return keycodeForKeysym(s, virtualKeyKeysym(kKeyCapsLock));
}

void tapKey(InputState& s, xcb_keycode_t keycode) {
  fakeKey(s, keycode, true);
  fakeKey(s, keycode, false);
}

}  // namespace

void refreshKeymap(InputState& s) {
  std::optional<Keymap> map;
  if (s.keymapRequest) {
    map = readKeymap(s.conn, *s.keymapRequest);
    s.keymapRequest.reset();
  } else {
    map = readKeymap(s.conn);
  }
  if (!map) return;
  s.keymap = std::move(*map);
  s.keymapRead = true;
  std::erase_if(s.slots, [&](const Slot& slot) { return !slot.borrowed && !keycodeEmpty(s.keymap, slot.keycode); });
  for (xcb_keycode_t keycode : emptyKeycodes(s.keymap)) {
    if (std::none_of(s.slots.begin(), s.slots.end(), [&](const Slot& slot) { return slot.keycode == keycode; })) {
      Slot slot;
      slot.keycode = keycode;
      s.slots.push_back(slot);
    }
  }
}

void giveBackSlots(InputState& s) {
  for (Slot& slot : s.slots) {
    if (!slot.borrowed || slot.held || slot.sym == kNoSymbol) continue;
    waitSettled(s, slot, kKeymapSettle);
    slot.sym = kNoSymbol;
    slot.pendingWrite = true;
  }
  writePendingSlots(s);
}

bool typeChunk(InputState& s, std::u16string_view units, std::uint64_t flags) {
  std::vector<char32_t> codePoints = text::codePointsOfChunk(units, s.pendingHighSurrogate);
  if (codePoints.empty()) return true;
  // A carriage return and the line feed after it are one line end, also when a chunk ends between them.
  const bool followsReturn = s.textEndedWithReturn;
  s.textEndedWithReturn = codePoints.back() == U'\r';
  std::vector<xcb_keysym_t> syms;
  for (std::size_t i = 0; i < codePoints.size(); ++i) {
    if (i == 0 && followsReturn && codePoints[i] == U'\n') continue;
    if (codePoints[i] == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n') continue;
    if (xcb_keysym_t sym = codePointKeysym(codePoints[i]); sym != kNoSymbol) syms.push_back(sym);
  }
  if (syms.empty()) return true;
  KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait, desktop::terminationRequested);
  if (!lock) return false;
  refreshKeymap(s);
  const bool shiftHeld = modifierHeld(s, kEventFlagMaskShift) || (flags & kEventFlagMaskShift);
  const std::vector<xcb_keycode_t> skip = slotKeycodes(s);
  // The key that types the keysym in the keymap: column 0 (not while Shift is held), else column 1 with Shift.
  auto inKeymap = [&](xcb_keysym_t sym) -> std::optional<Stroke> {
    if (!shiftHeld) {
      if (auto code = findInColumn(s.keymap, sym, 0, skip)) return Stroke{*code, false};
    }
    if (auto code = findInColumn(s.keymap, sym, 1, skip)) return Stroke{*code, true};
    return std::nullopt;
  };
  if (s.slots.empty() && !std::all_of(syms.begin(), syms.end(), [&](xcb_keysym_t sym) { return inKeymap(sym); })) {
    return false;  // no spare keycode at all: some characters cannot be typed
  }
  const std::optional<xcb_keycode_t> capsLock = activeCapsLock(s);
  if (capsLock) tapKey(s, *capsLock);
  s.typingHeld = pressMissingModifiers(s, flags, std::nullopt);
  std::vector<Stroke> strokes;
  bool whole = true;
  for (xcb_keysym_t sym : syms) {
    if (auto stroke = inKeymap(sym)) {
      strokes.push_back(*stroke);
      continue;
    }
    Slot* slot = bindSlot(s, sym);
    if (!slot) {
      sendStrokes(s, strokes);
      slot = bindSlot(s, sym);
    }
    if (!slot) {  // every spare keycode is held down by a key of ours
      whole = false;
      break;
    }
    slot->inBatch = true;
    strokes.push_back({slot->keycode, false});
  }
  sendStrokes(s, strokes);
  releaseModifiers(s, s.typingHeld);
  s.typingHeld.clear();
  if (capsLock) tapKey(s, *capsLock);
  giveBackSlots(s);
  flushOut(s);
  return whole;
}

std::optional<xcb_keycode_t> borrowForKey(InputState& s, xcb_keysym_t sym) {
  KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait, desktop::terminationRequested);
  if (!lock) return std::nullopt;
  refreshKeymap(s);
  Slot* slot = bindSlot(s, sym);
  if (!slot) return std::nullopt;
  writePendingSlots(s);
  slot->held = true;
  return slot->keycode;
}

void giveBackAfterKeyUp(InputState& s, xcb_keycode_t keycode) {
  bool freed = false;
  for (Slot& slot : s.slots) {
    if (slot.held && slot.keycode == keycode) {
      slot.held = false;
      slot.lastUse = Clock::now();
      freed = true;
    }
  }
  if (!freed) return;
  if (KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait, desktop::terminationRequested)) giveBackSlots(s);
}

}  // namespace platform::x11
