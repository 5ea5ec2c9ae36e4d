// The keymaps our virtual keyboard carries, as XKB text: a fixed base keymap that puts every virtual key of
// key_codes.h on its evdev key with US keysyms, and per chunk of typed text the same keymap with one extra
// one-level key for each character the base cannot type. The extra keys sit on keycodes no base key uses,
// so a base key held by one program keeps its meaning while another types text. Every keymap we upload is
// base plus extras, so keys and modifiers need no keymap of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::wayland {

// A key of the base keymap: the virtual key it stands for, its evdev code (XKB keycode - 8), its XKB name,
// and its keysyms by level (the second is kNoSymbol for a one-level key).
struct BaseKey {
  std::uint16_t virtualKey;
  std::uint32_t evdev;
  const char* name;
  std::uint32_t level1;
  std::uint32_t level2;
};

// Every key of the base keymap, main block first (so a character on both the main block and the keypad is
// typed on the main block).
const std::vector<BaseKey>& baseKeys();

// The evdev code of a virtual key; nothing for fn and for codes the base keymap does not have.
std::optional<std::uint32_t> evdevKeyCode(std::uint16_t virtualKey);

// Real modifier masks as XKB numbers them (Shift, Lock, Control, Mod1..Mod5 are indices 0..7 in every
// keymap); the base keymap puts Alt on Mod1, NumLock on Mod2 and Super on Mod4.
inline constexpr std::uint32_t kShiftMask = 1u << 0;
inline constexpr std::uint32_t kLockMask = 1u << 1;
inline constexpr std::uint32_t kControlMask = 1u << 2;
inline constexpr std::uint32_t kAltMask = 1u << 3;
inline constexpr std::uint32_t kNumLockMask = 1u << 4;
inline constexpr std::uint32_t kSuperMask = 1u << 6;

// The modifier mask a virtual key sets while held (Shift, Control, Alt or Super); 0 for other keys, Caps Lock
// and Num Lock included (they lock rather than hold).
std::uint32_t heldModifierMask(std::uint16_t virtualKey);

// The extra keys' evdev codes, in the order they are handed out: all above the base keys and at most 247, so
// that every keycode stays below 256 for X clients under Xwayland.
const std::vector<std::uint32_t>& extraKeyCodes();

// The XKB text of the base keymap plus one one-level key per keysym of `extras`, on extraKeyCodes() in order.
// At most extraKeyCodes().size() extras.
std::string keymapText(const std::vector<std::uint32_t>& extras);

// One key press and release that types a character: the key, and whether Shift is down for it.
struct Stroke {
  std::uint32_t evdev = 0;
  bool shift = false;
};

// A run of text typed with one keymap: the extra keysyms it needs (keymapText's argument) and its strokes.
struct TextSegment {
  std::vector<std::uint32_t> extras;
  std::vector<Stroke> strokes;
};

// How keysyms are typed: on a base key at level 1 (not while Shift is held, which would change it), at
// level 2 with Shift, or else on an extra key. A new segment starts when a segment has used every extra key.
// `capacity` (tests only) caps the extra keys a segment may use.
std::vector<TextSegment> planText(const std::vector<std::uint32_t>& keysyms, bool shiftHeld, std::size_t capacity = 0);

}  // namespace platform::wayland
