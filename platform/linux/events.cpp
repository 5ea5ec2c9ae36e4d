// Synthetic input over XTEST. Points are root-window pixels (one per point). Modifier flags are honoured by
// holding the modifier keys they name while the event is delivered; characters are typed through the
// keys of the current keymap, or through spare keycodes bound to them for as long as needed.
#include "platform/events.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/client_ping.h"
#include "platform/linux/events.h"
#include "platform/linux/input_claims.h"
#include "platform/linux/keymap.h"
#include "platform/linux/x_connection.h"

namespace platform {

struct EventSourceData {
  std::uint32_t stateId = 0;
};

void EventSourceDeleter::operator()(EventSourceData* source) const { delete source; }

}  // namespace platform

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kCapsLock = 0xffe5;
// A wheel value can be any 32-bit count; more clicks than this in one event is never a real gesture.
constexpr std::int64_t kMaxClicksPerEvent = 100;

struct ModifierKeys {
  std::uint64_t mask;
  std::uint16_t left;   // virtual key pressed when the flag asks for this modifier
  std::uint16_t right;  // the other virtual key that also satisfies it
};

constexpr std::array<ModifierKeys, 5> kModifiers{{
    {kEventFlagMaskCommand, 55, 54},
    {kEventFlagMaskShift, 56, 60},
    {kEventFlagMaskAlternate, 58, 61},
    {kEventFlagMaskControl, 59, 62},
    {kEventFlagMaskSecondaryFn, 63, 63},
}};

// Index into kModifiers of a modifier virtual key.
std::optional<std::size_t> modifierIndex(std::uint16_t virtualKey) {
  for (std::size_t i = 0; i < kModifiers.size(); ++i) {
    if (kModifiers[i].left == virtualKey || kModifiers[i].right == virtualKey) return i;
  }
  return std::nullopt;
}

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

struct Stroke {
  xcb_keycode_t keycode = 0;
  bool shift = false;
};

struct State {
  xcb_connection_t* conn = nullptr;
  bool xtest = false;
  Keymap keymap;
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

// Held by every entry point that touches State: the signal watcher below releases input from its own thread.
std::mutex inputMutex;

void releaseLocked();

void releaseAtExit() { releaseInput(); }

// A process ended by SIGTERM, SIGINT or SIGHUP (relaypost is usually stopped that way) would leave its held
// keys and buttons down and borrowed keycodes bound: the X server does not release XTEST input when the
// client goes. The handler only writes the signal's number to a pipe; a thread of ours reads it, releases
// everything, and ends the process with the same signal while it still holds the posting lock, so nothing
// is pressed again in between. Nothing is blocked, so processes started later inherit no signal mask from
// us. Signals the parent set to be ignored stay ignored.
int signalPipe[2] = {-1, -1};
// Set by the handler: a posting that waits for the keymap lock stops waiting, so the watcher gets in.
std::atomic<bool> terminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool stopWaiting() { return terminationRequested.load(); }

void onTerminationSignal(int sig) {
  const int saved = errno;
  terminationRequested.store(true);
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void waitForTerminationSignal() {
  unsigned char byte = 0;
  while (read(signalPipe[0], &byte, 1) != 1) {
    if (errno != EINTR) return;
  }
  const int sig = byte;
  std::lock_guard<std::mutex> lock(inputMutex);
  releaseLocked();
  std::signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

void watchTerminationSignals() {
  if (pipe2(signalPipe, O_CLOEXEC) != 0) return;
  try {
    std::thread(waitForTerminationSignal).detach();
  } catch (const std::system_error&) {
    return;  // no thread to be had: the signals keep their default action
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = onTerminationSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    sigaction(sig, &handler, nullptr);
  }
}

void refreshKeymap(State& s);

State& state() {
  // Never destroyed: the exit hook below uses it after static destructors may have started.
  static State& s = *[] {
    auto* st = new State;
    st->conn = connection();
    if (!st->conn || xcb_connection_has_error(st->conn)) {
      st->conn = nullptr;
      return st;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(st->conn, &xcb_test_id);
    st->xtest = ext && ext->present;
    // Before the keymap is read, so that keycodes a killed run left bound count as spare again.
    if (st->xtest) reclaimAbandonedInput();
    refreshKeymap(*st);
    // Registered after the connection exists, so it runs before the connection is closed.
    std::atexit(releaseAtExit);
    if (st->xtest) watchTerminationSignals();
    return st;
  }();
  return s;
}

bool usable(const State& s) { return s.conn && s.xtest && !xcb_connection_has_error(s.conn); }

// What our events hold and have borrowed, as the record on the root window names it.
void publishState(const State& s) {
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

// Sends what was queued, the record of what we hold first.
void flushOut(State& s) {
  publishState(s);
  xcb_flush(s.conn);
}

std::vector<xcb_keycode_t> slotKeycodes(const State& s) {
  std::vector<xcb_keycode_t> codes;
  for (const Slot& slot : s.slots) codes.push_back(slot.keycode);
  return codes;
}

void fakeKey(State& s, xcb_keycode_t keycode, bool press) {
  if (keycode == 0) return;
  xcb_test_fake_input(s.conn, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                      0);
  s.unsynced = true;
}

void fakeButton(State& s, std::uint8_t button, bool press) {
  xcb_test_fake_input(s.conn, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                      0, 0, 0);
  if (press)
    s.buttonsDown.insert(button);
  else
    s.buttonsDown.erase(button);
  s.unsynced = true;
}

std::int16_t toPixel(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  r = std::clamp(r, double(std::numeric_limits<std::int16_t>::min()), double(std::numeric_limits<std::int16_t>::max()));
  return static_cast<std::int16_t>(r);
}

void fakeMotion(State& s, Point p) {
  xcb_test_fake_input(s.conn, XCB_MOTION_NOTIFY, 0 /* absolute */, XCB_CURRENT_TIME, root(), toPixel(p.x), toPixel(p.y),
                      0);
  s.unsynced = true;
}

// Waits until the server has handled everything sent so far.
void syncServer(State& s) {
  if (!s.unsynced) return;
  free(xcb_get_input_focus_reply(s.conn, xcb_get_input_focus(s.conn), nullptr));
  s.unsynced = false;
}

// The keycode that carries the keysym in the real keymap (spare slots excluded), lowest column first.
std::optional<xcb_keycode_t> keycodeForKeysym(const State& s, xcb_keysym_t sym) {
  std::vector<xcb_keycode_t> skip = slotKeycodes(s);
  for (int column = 0; column < s.keymap.perKeycode; ++column) {
    if (auto code = findInColumn(s.keymap, sym, column, skip)) return code;
  }
  return std::nullopt;
}

// Sends the pending slot bindings in one mapping change (see queueKeycodeChanges): one change means one
// refetch of the keymap by each client. A keycode bound for the first time keeps the symbol map it had, to
// be put back exactly; the record names it before the change reaches the server.
void writePendingSlots(State& s) {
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
void waitSettled(State& s, const Slot& slot, std::chrono::milliseconds settle) {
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

// Gives back every borrowed keycode that no key of ours holds down, once clients had time to translate
// what went through it. Runs under the keymap lock.
void giveBackSlots(State& s) {
  for (Slot& slot : s.slots) {
    if (!slot.borrowed || slot.held || slot.sym == kNoSymbol) continue;
    waitSettled(s, slot, kKeymapSettle);
    slot.sym = kNoSymbol;
    slot.pendingWrite = true;
  }
  writePendingSlots(s);
}

// A slot bound to the keysym: one already bound to it, a free one, or the least recently used one that is
// not part of the current batch nor held. Nothing when every slot is taken by the batch or held.
Slot* bindSlot(State& s, xcb_keysym_t sym) {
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

// Presses the modifier keys the flags name that are not down yet; gives the keycodes pressed, in order.
// `own` is the modifier the event's own key is, which never needs a second key.
std::vector<xcb_keycode_t> pressMissingModifiers(State& s, std::uint64_t flags, std::optional<std::size_t> own) {
  std::vector<xcb_keycode_t> pressed;
  for (std::size_t i = 0; i < kModifiers.size(); ++i) {
    const ModifierKeys& m = kModifiers[i];
    if (!(flags & m.mask) || own == i || m.left == 63) continue;
    if (s.down.count(m.left) || s.down.count(m.right)) continue;
    auto code = keycodeForKeysym(s, virtualKeyKeysym(m.left));
    if (!code) continue;
    fakeKey(s, *code, true);
    pressed.push_back(*code);
  }
  return pressed;
}

void releaseModifiers(State& s, const std::vector<xcb_keycode_t>& pressed) {
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) fakeKey(s, *it, false);
}

bool shiftDown(const State& s) { return s.down.count(56) || s.down.count(60); }

void sendStrokes(State& s, std::vector<Stroke>& strokes) {
  writePendingSlots(s);
  std::optional<xcb_keycode_t> shiftKey;
  for (const Stroke& stroke : strokes) {
    bool tempShift = stroke.shift && !shiftDown(s);
    if (tempShift && !shiftKey) shiftKey = keycodeForKeysym(s, kShiftL);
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

// The code points of a chunk of UTF-16 units; a high surrogate at the end waits for the next chunk.
std::vector<char32_t> decodeChunk(State& s, std::u16string_view units) {
  std::vector<char32_t> out;
  auto isHigh = [](char16_t u) { return u >= 0xd800 && u <= 0xdbff; };
  auto isLow = [](char16_t u) { return u >= 0xdc00 && u <= 0xdfff; };
  char16_t high = s.pendingHighSurrogate;
  s.pendingHighSurrogate = 0;
  for (char16_t u : units) {
    if (high) {
      if (isLow(u)) {
        out.push_back(0x10000 + ((char32_t(high) - 0xd800) << 10) + (char32_t(u) - 0xdc00));
        high = 0;
        continue;
      }
      out.push_back(0xfffd);
      high = 0;
    }
    if (isHigh(u)) {
      high = u;
    } else if (isLow(u)) {
      out.push_back(0xfffd);
    } else {
      out.push_back(u);
    }
  }
  s.pendingHighSurrogate = high;
  return out;
}

// Re-reads the mapping; under the keymap lock before keycodes are borrowed. The spare keycodes are those
// with no keysym now and those bound by us; one that another run has bound is not ours until it is back.
void refreshKeymap(State& s) {
  auto map = readKeymap(s.conn);
  if (!map) return;
  s.keymap = std::move(*map);
  std::erase_if(s.slots, [&](const Slot& slot) { return !slot.borrowed && !keycodeEmpty(s.keymap, slot.keycode); });
  for (xcb_keycode_t keycode : emptyKeycodes(s.keymap)) {
    if (std::none_of(s.slots.begin(), s.slots.end(), [&](const Slot& slot) { return slot.keycode == keycode; })) {
      Slot slot;
      slot.keycode = keycode;
      s.slots.push_back(slot);
    }
  }
}

// The Caps_Lock key when Caps Lock is on: letters would come out in the other case, so typing turns it off
// around the text and back on after (what xdotool's --clearmodifiers does).
std::optional<xcb_keycode_t> activeCapsLock(State& s) {
  auto pointer = reply(xcb_query_pointer_reply(s.conn, xcb_query_pointer(s.conn, root()), nullptr));
  if (!pointer || !(pointer->mask & XCB_MOD_MASK_LOCK)) return std::nullopt;
  return keycodeForKeysym(s, kCapsLock);
}

void tapKey(State& s, xcb_keycode_t keycode) {
  fakeKey(s, keycode, true);
  fakeKey(s, keycode, false);
}

// Types one chunk. Each chunk is typed under the keymap lock and gives back the keycodes it borrowed before
// the lock goes, so that no run finds another run's bindings in the keymap: its characters go through its
// own bindings only. False when the chunk could not be typed whole: the lock was not had in time, or a
// character needs a spare keycode and none is free.
bool typeText(State& s, std::u16string_view units, std::uint64_t flags) {
  std::vector<char32_t> codePoints = decodeChunk(s, units);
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
  KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait, stopWaiting);
  if (!lock) return false;
  refreshKeymap(s);
  const bool shiftHeld = shiftDown(s) || (flags & kEventFlagMaskShift);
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

// True when Control and Alt are both down as a key arrives: held by our events, asked for by its flags, or
// down on the server through another process or a real keyboard.
bool controlAndAltDown(State& s, std::uint64_t flags) {
  auto ours = [&](std::uint64_t mask, std::uint16_t left, std::uint16_t right) {
    return (flags & mask) || s.down.count(left) || s.down.count(right);
  };
  const bool control = ours(kEventFlagMaskControl, 59, 62);
  const bool alt = ours(kEventFlagMaskAlternate, 58, 61);
  if (control && alt) return true;
  auto pointer = reply(xcb_query_pointer_reply(s.conn, xcb_query_pointer(s.conn, root()), nullptr));
  if (!pointer) return false;
  return (control || (pointer->mask & XCB_MOD_MASK_CONTROL)) && (alt || (pointer->mask & XCB_MOD_MASK_1));
}

// A spare keycode bound to the keysym, held by a key from its key-down to its key-up; nothing when the
// keymap lock or a spare keycode cannot be had.
std::optional<xcb_keycode_t> borrowForKey(State& s, xcb_keysym_t sym) {
  KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait, stopWaiting);
  if (!lock) return std::nullopt;
  refreshKeymap(s);
  Slot* slot = bindSlot(s, sym);
  if (!slot) return std::nullopt;
  writePendingSlots(s);
  slot->held = true;
  return slot->keycode;
}

// After the key-up of a key held through a spare keycode, the keycode goes back at once; when the lock
// cannot be had, with the next chunk of text or at exit.
void giveBackAfterKeyUp(State& s, xcb_keycode_t keycode) {
  bool freed = false;
  for (Slot& slot : s.slots) {
    if (slot.held && slot.keycode == keycode) {
      slot.held = false;
      slot.lastUse = Clock::now();
      freed = true;
    }
  }
  if (!freed) return;
  if (KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait, stopWaiting)) giveBackSlots(s);
}

bool postKey(State& s, const Event& event) {
  std::uint64_t flags = event.flags.value_or(0);
  std::uint16_t virtualKey = event.keyCode;
  std::optional<std::size_t> own = modifierIndex(virtualKey);
  if (event.text) {
    // The characters replace the key; the key-up that carries them types nothing.
    return !event.keyDown || typeText(s, *event.text, flags);
  }
  s.textEndedWithReturn = false;
  if (virtualKey == 63) {
    // Fn lives in the keyboard's firmware on X: nothing to post, not even the modifiers its flags name,
    // but it counts as held for the flags of later events.
    if (event.keyDown)
      s.down[virtualKey] = 0;
    else
      s.down.erase(virtualKey);
    return true;
  }
  xcb_keycode_t keycode = 0;
  if (auto it = s.down.find(virtualKey); it != s.down.end()) {
    keycode = it->second;
  } else if (xcb_keysym_t sym = virtualKeyKeysym(virtualKey); sym != kNoSymbol) {
    std::optional<xcb_keycode_t> code = keycodeForKeysym(s, sym);
    // The server keeps Ctrl+Alt+F1 and the like for itself (virtual terminals, video modes) through the
    // levels of the key's own keycode: such a combination goes through a spare keycode with the plain
    // keysym alone, which no action is bound to.
    if (code && event.keyDown && keycodeHasServerAction(s.keymap, *code) && controlAndAltDown(s, flags)) code.reset();
    if (code) {
      keycode = *code;
    } else if (event.keyDown) {
      std::optional<xcb_keycode_t> borrowed = borrowForKey(s, sym);
      if (!borrowed) return false;
      keycode = *borrowed;
    }
  } else {
    return true;  // not a key this keyboard has
  }
  if (event.keyDown) {
    s.down[virtualKey] = keycode;  // a modifier counts as held for its own flags
    std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, flags, own);
    fakeKey(s, keycode, true);
    releaseModifiers(s, temp);
  } else {
    s.down.erase(virtualKey);
    std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, flags, own);
    fakeKey(s, keycode, false);
    releaseModifiers(s, temp);
    giveBackAfterKeyUp(s, keycode);
  }
  return true;
}

void postMouse(State& s, const Event& event) {
  std::uint8_t button = 0;
  bool press = false;
  switch (event.type) {
    case kEventLeftMouseDown:
      button = 1, press = true;
      break;
    case kEventLeftMouseUp:
      button = 1;
      break;
    case kEventRightMouseDown:
      button = 3, press = true;
      break;
    case kEventRightMouseUp:
      button = 3;
      break;
    case kEventMouseMoved:
    case kEventLeftMouseDragged:
    case kEventRightMouseDragged:
      break;
    default:
      return;
  }
  std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, event.flags.value_or(0), std::nullopt);
  // A button event happens where the pointer is, so the pointer goes to the event's point first.
  fakeMotion(s, event.location);
  if (button) fakeButton(s, button, press);
  releaseModifiers(s, temp);
}

void postScroll(State& s, const Event& event) {
  std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, event.flags.value_or(0), std::nullopt);
  // Positive values scroll up (first wheel) and left (second wheel): X buttons 4 and 6.
  constexpr std::array<std::array<std::uint8_t, 2>, 2> buttons{{{4, 5}, {6, 7}}};
  for (std::size_t axis = 0; axis < 2 && axis < event.wheelCount; ++axis) {
    std::int64_t clicks = event.wheels[axis];
    if (event.scrollUnit == kScrollEventUnitPixel) {
      s.pixelRest[axis] += clicks;
      clicks = s.pixelRest[axis] / kPixelsPerWheelClick;
      s.pixelRest[axis] -= clicks * kPixelsPerWheelClick;
    }
    std::uint8_t button = clicks > 0 ? buttons[axis][0] : buttons[axis][1];
    for (std::int64_t i = 0; i < std::min(std::abs(clicks), kMaxClicksPerEvent); ++i) {
      fakeButton(s, button, true);
      fakeButton(s, button, false);
    }
  }
  releaseModifiers(s, temp);
}

// Lets go of every key and button our events hold and gives back the borrowed keycodes. Without the keymap
// lock the keycodes stay bound, named by our record, and the next run of any of our programs puts them back.
void releaseLocked() {
  State& s = state();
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

}  // namespace

void releaseInput() {
  std::lock_guard<std::mutex> lock(inputMutex);
  releaseLocked();
}

}  // namespace platform::x11

namespace platform {

EventSource eventSourceCreate(std::uint32_t stateId) {
  if (!x11::usable(x11::state())) return nullptr;
  return EventSource(new EventSourceData{stateId});
}

std::optional<Event> eventCreateMouseEvent(const EventSourceData*, std::uint32_t type, Point location,
                                           std::uint32_t button) {
  if (!x11::state().conn) return std::nullopt;
  Event event;
  event.kind = EventKind::mouse;
  event.type = type;
  event.location = location;
  event.button = button;
  return event;
}

std::optional<Event> eventCreateKeyboardEvent(const EventSourceData*, std::uint16_t virtualKey, bool keyDown) {
  if (!x11::state().conn) return std::nullopt;
  Event event;
  event.kind = EventKind::keyboard;
  event.keyCode = virtualKey;
  event.keyDown = keyDown;
  return event;
}

std::optional<Event> eventCreateScrollWheelEvent2(const EventSourceData*, std::uint32_t unit, std::uint32_t wheelCount,
                                                  std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) {
  if (!x11::state().conn) return std::nullopt;
  Event event;
  event.kind = EventKind::scrollWheel;
  event.scrollUnit = unit;
  event.wheelCount = wheelCount;
  event.wheels = {wheel1, wheel2, wheel3};
  return event;
}

bool eventPost(std::uint32_t, const Event& event) {
  x11::State& s = x11::state();
  std::lock_guard<std::mutex> lock(x11::inputMutex);
  if (!x11::usable(s)) return false;
  bool posted = true;
  switch (event.kind) {
    case EventKind::mouse:
      x11::postMouse(s, event);
      break;
    case EventKind::keyboard:
      posted = x11::postKey(s, event);
      break;
    case EventKind::scrollWheel:
      x11::postScroll(s, event);
      break;
  }
  if (!s.deliveryDeferred) x11::flushOut(s);
  return posted;
}

void eventSetDeliveryDeferred(bool deferred) {
  x11::State& s = x11::state();
  std::lock_guard<std::mutex> lock(x11::inputMutex);
  s.deliveryDeferred = deferred;
  if (!deferred && s.conn) x11::flushOut(s);
}

}  // namespace platform
