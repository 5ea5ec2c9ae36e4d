#include "platform/wayland/hub/kwin_devices.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fake-input-client-protocol.h"
#include "platform/wayland/keymap_text.h"

namespace platform::wayland::hub {
namespace {

constexpr std::uint32_t kFakeInputVersion = 4;
// One wheel step as a smooth distance: KWin passes fake axis values on without a discrete step, and
// toolkits scroll one step per ten units of it.
constexpr double kWheelStepValue = 10;
// Evdev codes are XKB keycodes less 8.
constexpr std::uint32_t kXkbOffset = 8;
// The modifier bit a level needs that a key of the layout turns on while held: Shift and Mod5 (AltGr).
constexpr std::uint32_t kLevelShift = 1u << 0;
constexpr std::uint32_t kLevelFive = 1u << 7;

// The modifier keys of our base keymap and the bit each makes; the same codes are modifiers in every
// layout KWin loads.
std::uint32_t modifierBit(std::uint32_t code) {
  switch (code) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
      return kShiftMask;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
      return kControlMask;
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
      return kAltMask;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
      return kSuperMask;
    default:
      return 0;
  }
}

std::uint32_t modifierKey(std::uint32_t bit) {
  switch (bit) {
    case kShiftMask:
      return KEY_LEFTSHIFT;
    case kControlMask:
      return KEY_LEFTCTRL;
    case kAltMask:
      return KEY_LEFTALT;
    case kSuperMask:
      return KEY_LEFTMETA;
    default:
      return 0;
  }
}

void sendKey(KwinDevices& devices, std::uint32_t code, bool down) {
  org_kde_kwin_fake_input_keyboard_key(devices.fakeInput.get(), code,
                                       down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

std::uint32_t heldBits(const KwinDevices& devices) {
  std::uint32_t bits = 0;
  for (const auto& [code, bit] : devices.heldModifierKeys) bits |= bit;
  for (std::uint32_t code : devices.madeModifierKeys) bits |= modifierBit(code);
  return bits;
}

// The keys of the layout that make the level modifier `bit` now, held by a program or by us.
std::vector<std::uint32_t> keysMaking(const KwinDevices& devices, std::uint32_t bit, std::uint32_t levelKey) {
  std::vector<std::uint32_t> keys;
  if (bit == kLevelShift) {
    for (const auto& [code, held] : devices.heldModifierKeys)
      if (held == kShiftMask) keys.push_back(code);
    for (std::uint32_t code : devices.madeModifierKeys)
      if (modifierBit(code) == kShiftMask) keys.push_back(code);
  } else if (devices.heldModifierKeys.contains(levelKey)) {
    keys.push_back(levelKey);
  }
  return keys;
}

// Presses the stroke's key with Shift and AltGr pressed or let go for the moment of the press, as the
// layout's level needs; the key stays down.
void pressStroke(KwinDevices& devices, const KwinStroke& stroke) {
  const std::optional<KwinStroke> levelFive =
      findKeysym(devices.layout.get(), devices.layoutGroup, XKB_KEY_ISO_Level3_Shift);
  const std::uint32_t levelFiveKey = levelFive ? levelFive->evdevCode : KEY_RIGHTALT;
  std::vector<std::pair<std::uint32_t, bool>> undo;
  for (const auto& [bit, key] : {std::pair{kLevelShift, std::uint32_t{KEY_LEFTSHIFT}}, {kLevelFive, levelFiveKey}}) {
    const std::vector<std::uint32_t> making = keysMaking(devices, bit, levelFiveKey);
    const bool wanted = (stroke.mods & bit) != 0;
    if (wanted && making.empty()) {
      sendKey(devices, key, true);
      undo.emplace_back(key, false);
    } else if (!wanted) {
      for (std::uint32_t held : making) {
        sendKey(devices, held, false);
        undo.emplace_back(held, true);
      }
    }
  }
  sendKey(devices, stroke.evdevCode, true);
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) sendKey(devices, it->first, it->second);
}

bool tapKeysym(KwinDevices& devices, xkb_keysym_t keysym) {
  const std::optional<KwinStroke> stroke = findKeysym(devices.layout.get(), devices.layoutGroup, keysym);
  if (!stroke) return false;
  pressStroke(devices, *stroke);
  sendKey(devices, stroke->evdevCode, false);
  return true;
}

// A character on no key of the layout goes as GTK's Unicode entry: Ctrl+Shift+U, its code point in hex,
// Space. It changes neither the layout nor the clipboard; toolkits without that entry (Qt) get nothing.
bool typeCodePoint(KwinDevices& devices, std::uint32_t codePoint) {
  if (codePoint == 0) return false;
  const bool control = (heldBits(devices) & kControlMask) != 0;
  const bool shift = !keysMaking(devices, kLevelShift, 0).empty();
  // The U of the layout (Dvorak has it elsewhere); Shift makes it U, which GTK takes as well.
  const std::optional<KwinStroke> u = findKeysym(devices.layout.get(), devices.layoutGroup, XKB_KEY_u);
  if (!u) return false;
  if (!control) sendKey(devices, KEY_LEFTCTRL, true);
  if (!shift) sendKey(devices, KEY_LEFTSHIFT, true);
  sendKey(devices, u->evdevCode, true);
  sendKey(devices, u->evdevCode, false);
  if (!shift) sendKey(devices, KEY_LEFTSHIFT, false);
  if (!control) sendKey(devices, KEY_LEFTCTRL, false);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", codePoint);
  for (const char* digit = hex; *digit; ++digit)
    if (!tapKeysym(devices, static_cast<xkb_keysym_t>(*digit))) return false;
  return tapKeysym(devices, XKB_KEY_space);
}

}  // namespace

bool bindFakeInput(KwinDevices& devices, wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  if (devices.fakeInput) return true;
  auto* bound = static_cast<org_kde_kwin_fake_input*>(
      wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, kFakeInputVersion)));
  devices.fakeInput = {bound, org_kde_kwin_fake_input_destroy};
  devices.xkb.reset(xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
  return devices.fakeInput && devices.xkb;
}

void authenticate(KwinDevices& devices) {
  org_kde_kwin_fake_input_authenticate(devices.fakeInput.get(), "velmora", "input of desktop agent commands");
}

bool setOurKeymap(KwinDevices& devices, const std::string& text) {
  devices.ours.reset(xkb_keymap_new_from_buffer(devices.xkb.get(), text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
  return devices.ours != nullptr;
}

void setLayoutKeymap(KwinDevices& devices, const std::string& text) {
  KwinKeymap layout(xkb_keymap_new_from_buffer(devices.xkb.get(), text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                               XKB_KEYMAP_COMPILE_NO_FLAGS),
                    xkb_keymap_unref);
  if (layout) devices.layout = std::move(layout);
}

std::optional<KwinStroke> findKeysym(xkb_keymap* layout, std::uint32_t group, xkb_keysym_t keysym) {
  if (!layout) return std::nullopt;
  std::optional<KwinStroke> best;
  for (xkb_keycode_t key = xkb_keymap_min_keycode(layout); key <= xkb_keymap_max_keycode(layout); ++key) {
    if (key < kXkbOffset) continue;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(layout, key);
    if (groups == 0) continue;
    const xkb_layout_index_t index = group < groups ? group : 0;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(layout, key, index);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(layout, key, index, level, &syms) != 1 || syms[0] != keysym) continue;
      xkb_mod_mask_t masks[4] = {};
      if (xkb_keymap_key_get_mods_for_level(layout, key, index, level, masks, 4) < 1) continue;
      // Only levels that Shift and AltGr reach. Among them keys X clients can have too (keycodes up to 255,
      // the main block: a multimedia key may carry the same keysym), then the fewest modifiers, then the
      // lowest key.
      if (masks[0] & ~(kLevelShift | kLevelFive)) continue;
      const KwinStroke stroke{key - kXkbOffset, masks[0]};
      auto rank = [](const KwinStroke& s) { return (s.evdevCode + kXkbOffset > 255) * 8 + __builtin_popcount(s.mods); };
      if (!best || rank(stroke) < rank(*best)) best = stroke;
      break;
    }
  }
  return best;
}

void kwinModifiers(KwinDevices& devices, std::uint32_t depressed) {
  devices.depressed = depressed;
  // Modifiers KWin works out from keys: a bit the mask wants and no held key makes gets a key of ours; one of
  // ours whose bit the mask no longer wants goes up. Locks are keys the programs press themselves.
  for (std::uint32_t bit : {kShiftMask, kControlMask, kAltMask, kSuperMask}) {
    const std::uint32_t key = modifierKey(bit);
    const bool made = devices.madeModifierKeys.contains(key);
    bool heldByKey = false;
    for (const auto& [code, held] : devices.heldModifierKeys) heldByKey = heldByKey || held == bit;
    if ((depressed & bit) && !heldByKey && !made) {
      sendKey(devices, key, true);
      devices.madeModifierKeys.insert(key);
    } else if (!(depressed & bit) && made) {
      sendKey(devices, key, false);
      devices.madeModifierKeys.erase(key);
    }
  }
}

bool kwinKey(KwinDevices& devices, std::uint32_t code, bool down) {
  if (const std::uint32_t bit = modifierBit(code); bit || code == KEY_CAPSLOCK || code == KEY_NUMLOCK) {
    if (down) {
      // A key we pressed for a mask becomes the program's own.
      if (devices.madeModifierKeys.erase(code) == 0) sendKey(devices, code, true);
      if (bit) devices.heldModifierKeys[code] = bit;
    } else {
      devices.heldModifierKeys.erase(code);
      sendKey(devices, code, false);
    }
    return true;
  }
  if (!down) {
    const auto it = devices.pressedAs.find(code);
    if (it == devices.pressedAs.end()) return true;
    if (it->second != 0) sendKey(devices, it->second, false);
    devices.pressedAs.erase(it);
    return true;
  }
  if (!devices.ours || !devices.layout) return false;
  // The keysym our keymap gives at the level the held modifiers select.
  std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(xkb_state_new(devices.ours.get()), xkb_state_unref);
  if (!state) return false;
  xkb_state_update_mask(state.get(), devices.depressed | heldBits(devices), 0, 0, 0, 0, 0);
  const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state.get(), code + kXkbOffset);
  if (keysym == XKB_KEY_NoSymbol) return false;
  const std::optional<KwinStroke> stroke = findKeysym(devices.layout.get(), devices.layoutGroup, keysym);
  if (!stroke) {
    // Released with nothing to let go: the whole character went with the press.
    devices.pressedAs[code] = 0;
    return typeCodePoint(devices, xkb_keysym_to_utf32(keysym));
  }
  pressStroke(devices, *stroke);
  devices.pressedAs[code] = stroke->evdevCode;
  return true;
}

void kwinMotion(KwinDevices& devices, double x, double y) {
  org_kde_kwin_fake_input_pointer_motion_absolute(devices.fakeInput.get(), wl_fixed_from_double(x),
                                                  wl_fixed_from_double(y));
}

void kwinButton(KwinDevices& devices, std::uint32_t code, bool down) {
  org_kde_kwin_fake_input_button(devices.fakeInput.get(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

void kwinAxisSteps(KwinDevices& devices, std::uint32_t axis, std::int32_t steps) {
  const std::uint32_t wlAxis = axis == 0 ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
  const double sign = steps < 0 ? -1 : 1;
  for (std::int32_t i = 0; i < std::abs(steps); ++i)
    org_kde_kwin_fake_input_axis(devices.fakeInput.get(), wlAxis, wl_fixed_from_double(kWheelStepValue * sign));
}

}  // namespace platform::wayland::hub
