// What our input-posting processes share on one display: the lock that serialises borrowing spare keycodes,
// and each process's record of the keycodes it has borrowed and of the keys and buttons its events hold down,
// kept on the root window so that a later run can undo what a killed one left behind.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform::x11 {

// How long a posting waits for the keymap lock before it fails. Another run keeps the lock for one chunk
// of text or one key's binding: milliseconds, or about a second per ping when the focused client hangs.
inline constexpr std::chrono::seconds kKeymapLockWait{10};

// The keymap lock while held; released when destroyed. Empty when the lock was not had.
//
// The lock is a selection of the X server owned by a window of ours, taken under a server grab that lasts
// one round trip. So every client of the server shares it, whoever runs it, whatever file system it sees
// and however it spells the display, and a process that dies lets go of it with its connection.
struct KeymapLock {
  bool held = false;

  KeymapLock() = default;
  explicit KeymapLock(bool isHeld) : held(isHeld) {}
  KeymapLock(KeymapLock&& other) noexcept : held(other.held) { other.held = false; }
  KeymapLock& operator=(KeymapLock&&) = delete;
  ~KeymapLock();
  explicit operator bool() const { return held; }
};

// Waits for the keymap lock until the deadline, or until `giveUp` (when given) says to stop waiting.
KeymapLock lockKeymap(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& giveUp = {});

// A keycode we have bound, and what it had before: its XKB symbol map in wire form, or nothing when it was
// bound through the core mapping (it then had no keysym at all).
struct BorrowedKeycode {
  xcb_keycode_t keycode = 0;
  std::vector<std::uint8_t> original;
  bool operator==(const BorrowedKeycode&) const = default;
};

struct InputClaims {
  std::vector<BorrowedKeycode> borrowed;
  std::vector<xcb_keycode_t> keys;    // keycodes our events hold down
  std::vector<std::uint8_t> buttons;  // pointer buttons our events hold down
  bool operator==(const InputClaims&) const = default;
};

// Queues this process's record (a property of the root window naming our window, our pid and the claims);
// nothing when it is unchanged since the last call, and the property goes when the claims are empty. The
// caller sends it before the changes it describes reach the server.
void publishClaims(const InputClaims& claims);

// Sends the first requests of reclaimAbandonedInput and of our own record without waiting for them, so that
// their answers share a round trip with whatever the caller asks next.
void startReclaimScan();

// Finds the records whose process has gone (its window no longer exists) and, under the keymap lock, lets go
// of the keys and buttons they name and puts their keycodes back as they were. Run before a process posts
// its first event. True when it changed something (the keymap must then be read again).
bool reclaimAbandonedInput();

}  // namespace platform::x11
