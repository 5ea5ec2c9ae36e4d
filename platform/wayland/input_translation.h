// Turning the portable event records (platform/events.h) into the input hub's operations: the one place that
// decides what an event means on a wlroots seat. The state is what this process's events hold (keys, fn
// included) and what text and pixel scrolling carry from one event to the next.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/wayland/hub_protocol.h"

namespace platform::wayland {

struct InputState {
  std::set<std::uint16_t> heldKeys;     // virtual keys our events hold down, fn included
  std::set<std::uint32_t> heldButtons;  // evdev buttons our events hold down
  std::array<std::int64_t, 2> pixelRest{0, 0};
  char16_t pendingHighSurrogate = 0;
  bool textEndedWithReturn = false;  // the last text typed ended with a carriage return
};

// Operations on their way to the hub, with the keymap texts their keymap operations name by index.
struct Outgoing {
  hub::Batch batch;
  std::vector<std::string> keymaps;
};

// The depressed modifiers the keys our events hold make.
std::uint32_t heldMask(const InputState& state);

// The modifier mask an event's flags name (fn names none: it has no key on this keyboard).
std::uint32_t flagsMask(std::uint64_t flags);

// Appends the operations that deliver the event and sets the batch's resting mask. Text is typed on its
// key-down; a mouse event of a type this backend does not post, a key this keyboard lacks and fn add nothing.
void appendEvent(InputState& state, const Event& event, Outgoing& out);

// Wheel clicks per pixel-unit scroll distance, as on X11: one click per this many pixels, the rest kept per
// axis; and at most this many clicks per event.
inline constexpr std::int64_t kPixelsPerWheelClick = 50;
inline constexpr std::int64_t kMaxClicksPerEvent = 100;

}  // namespace platform::wayland
