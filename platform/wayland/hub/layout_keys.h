// Typing through a keyboard layout we cannot replace (a compositor that takes no keymap from us): what a key
// of the keymap a program uploaded means, and which key of the compositor's layout, with which modifiers
// held, gives that keysym. Pure xkbcommon, no compositor: the hub feeds it the keymaps it is given.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace platform::wayland::hub {

struct KeymapUnref {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using XkbKeymap = std::unique_ptr<xkb_keymap, KeymapUnref>;
struct StateUnref {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbState = std::unique_ptr<xkb_state, StateUnref>;

// Nothing when the text does not compile.
XkbKeymap compileKeymapText(xkb_context* context, const std::string& text);

// The keysym of an evdev key with these depressed and locked real modifiers, in the first group (the
// keymaps programs upload have one); XKB_KEY_NoSymbol when the key has none.
std::uint32_t keysymAt(xkb_keymap* keymap, std::uint32_t evdev, std::uint32_t depressed, std::uint32_t locked);

// A key of the layout and the real modifiers that must be down (and nothing else of Shift and Level 3) for it
// to give a keysym.
struct LayoutStroke {
  std::uint32_t evdev = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const LayoutStroke&) const = default;
};

// The keysyms a layout types, for one state of its locked modifiers. A keysym counts only when its key gives
// it in every group of the layout: which group is active is the compositor's secret, and a character typed
// in the wrong one would be another character.
struct LayoutKeys {
  XkbKeymap keymap;
  std::uint32_t locked = 0;
  std::unordered_map<std::uint32_t, LayoutStroke> strokes;  // keysym -> the first stroke, fewest modifiers first
  // One-bit real modifier mask -> the key that sets it alone (the lowest evdev code: left keys before right).
  std::map<std::uint32_t, std::uint32_t> modifierKeys;
  std::uint32_t levelThree = 0;           // the real modifier of ISO_Level3_Shift; 0 when the layout has none
  std::set<std::uint32_t> modifierCodes;  // every key that sets a modifier while held
};

// The table of a compiled layout; `locked` as the compositor has it (Caps Lock, Num Lock).
LayoutKeys layoutKeys(XkbKeymap keymap, std::uint32_t locked);

std::optional<LayoutStroke> strokeFor(const LayoutKeys& layout, std::uint32_t keysym);
std::optional<std::uint32_t> modifierKey(const LayoutKeys& layout, std::uint32_t modifier);

// Shift and Level 3: the modifiers that choose a level rather than make a shortcut.
std::uint32_t levelModifiers(const LayoutKeys& layout);

}  // namespace platform::wayland::hub
