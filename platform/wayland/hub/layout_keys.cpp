#include "platform/wayland/hub/layout_keys.h"

#include <bit>
#include <vector>

namespace platform::wayland::hub {
namespace {

constexpr std::uint32_t kEvdevOffset = 8;  // XKB keycode = evdev code + 8
constexpr std::uint32_t kShift = 1u << 0;

std::uint32_t keysymIn(xkb_state* state, xkb_keycode_t keycode, std::uint32_t depressed, std::uint32_t locked,
                       xkb_layout_index_t group) {
  xkb_state_update_mask(state, depressed, 0, locked, 0, 0, group);
  return xkb_state_key_get_one_sym(state, keycode);
}

// The real modifiers a key sets while held alone.
std::uint32_t modifiersOfKey(xkb_keymap* keymap, xkb_keycode_t keycode) {
  XkbState state(xkb_state_new(keymap));
  if (!state) return 0;
  xkb_state_update_key(state.get(), keycode, XKB_KEY_DOWN);
  return xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
}

}  // namespace

XkbKeymap compileKeymapText(xkb_context* context, const std::string& text) {
  return XkbKeymap(xkb_keymap_new_from_buffer(context, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::uint32_t keysymAt(xkb_keymap* keymap, std::uint32_t evdev, std::uint32_t depressed, std::uint32_t locked) {
  XkbState state(xkb_state_new(keymap));
  if (!state) return XKB_KEY_NoSymbol;
  return keysymIn(state.get(), evdev + kEvdevOffset, depressed, locked, 0);
}

LayoutKeys layoutKeys(XkbKeymap keymap, std::uint32_t locked) {
  LayoutKeys layout;
  layout.locked = locked;
  xkb_keymap* map = keymap.get();
  layout.keymap = std::move(keymap);
  XkbState state(map ? xkb_state_new(map) : nullptr);
  if (!state) return layout;
  const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(map), kEvdevOffset);
  const xkb_keycode_t last = xkb_keymap_max_keycode(map);
  for (xkb_keycode_t keycode = first; keycode <= last; ++keycode) {
    const std::uint32_t mods = modifiersOfKey(map, keycode);
    if (mods) layout.modifierCodes.insert(keycode - kEvdevOffset);
    if (std::popcount(mods) == 1) layout.modifierKeys.try_emplace(mods, keycode - kEvdevOffset);
    if (mods && keysymIn(state.get(), keycode, 0, 0, 0) == XKB_KEY_ISO_Level3_Shift) layout.levelThree = mods;
  }
  const xkb_layout_index_t groups = std::max<xkb_layout_index_t>(1, xkb_keymap_num_layouts(map));
  std::vector<std::uint32_t> levels{0, kShift};
  if (layout.levelThree) {
    levels.push_back(layout.levelThree);
    levels.push_back(layout.levelThree | kShift);
  }
  for (std::uint32_t mods : levels) {
    for (xkb_keycode_t keycode = first; keycode <= last; ++keycode) {
      const std::uint32_t keysym = keysymIn(state.get(), keycode, mods, locked, 0);
      if (keysym == XKB_KEY_NoSymbol || layout.strokes.contains(keysym)) continue;
      bool everyGroup = true;
      for (xkb_layout_index_t group = 1; group < groups && everyGroup; ++group)
        everyGroup = keysymIn(state.get(), keycode, mods, locked, group) == keysym;
      if (everyGroup) layout.strokes.emplace(keysym, LayoutStroke{keycode - kEvdevOffset, mods});
    }
  }
  return layout;
}

std::optional<LayoutStroke> strokeFor(const LayoutKeys& layout, std::uint32_t keysym) {
  const auto found = layout.strokes.find(keysym);
  if (found == layout.strokes.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint32_t> modifierKey(const LayoutKeys& layout, std::uint32_t modifier) {
  const auto found = layout.modifierKeys.find(modifier);
  if (found == layout.modifierKeys.end()) return std::nullopt;
  return found->second;
}

std::uint32_t levelModifiers(const LayoutKeys& layout) { return kShift | layout.levelThree; }

}  // namespace platform::wayland::hub
