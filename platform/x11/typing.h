// Typing text through the keymap and through spare keycodes: characters the keymap lacks are bound to
// keycodes that have no keysym, under the keymap lock, for as long as a chunk of text or a key needs them,
// and given back exactly once clients had time to translate the events that went through them.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/x11/input_state.h"

namespace platform::x11 {

// How long a borrowed keycode stays bound after its last key event was processed by the server, so that
// clients that refetch the keyboard mapping on the change notification translate the event with it.
inline constexpr std::chrono::milliseconds kKeymapSettle{40};
// Before a borrowed keycode is rebound to another character: longer, because every mapping change makes
// each client (window manager included) reload its keymap, and a run of changes puts them behind.
inline constexpr std::chrono::milliseconds kRebindSettle{150};

// How long the focused client may take to answer a ping before the settle times above are used instead.
inline constexpr std::chrono::milliseconds kPingTimeout{1000};

// Re-reads the mapping; under the keymap lock before keycodes are borrowed. The spare keycodes are those
// with no keysym now and those bound by us; one that another run has bound is not ours until it is back.
void refreshKeymap(InputState& s);

// Types one chunk of UTF-16 units with the modifiers the flags name held. The chunk is typed under the
// keymap lock and gives back the keycodes it borrowed before the lock goes, so that no run finds another
// run's bindings in the keymap: its characters go through its own bindings only. False when the chunk could
// not be typed whole: the lock was not had in time, or a character needs a spare keycode and none is free.
bool typeChunk(InputState& s, std::u16string_view units, std::uint64_t flags);

// A spare keycode bound to the keysym, held by a key from its key-down to its key-up; nothing when the
// keymap lock or a spare keycode cannot be had.
std::optional<xcb_keycode_t> borrowForKey(InputState& s, xcb_keysym_t sym);

// After the key-up of a key held through a spare keycode, the keycode goes back at once; when the lock
// cannot be had, with the next chunk of text or at exit.
void giveBackAfterKeyUp(InputState& s, xcb_keycode_t keycode);

// Gives back every borrowed keycode that no key of ours holds down, once clients had time to translate
// what went through it. Runs under the keymap lock.
void giveBackSlots(InputState& s);

}  // namespace platform::x11
