#include "platform/wayland/keymap_text.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>

#include "platform/key_codes.h"
#include "platform/linux/keysyms.h"

namespace platform::wayland {
namespace {

// Where each virtual key sits on a US keyboard: its evdev code and its XKB key name (those of the evdev
// keycodes file, so that a dump of our keymap reads like any other).
struct KeyPlace {
  std::uint16_t virtualKey;
  std::uint32_t evdev;
  const char* name;
};

constexpr KeyPlace kKeyPlaces[] = {
    // the main block, row by row
    {kKeyGrave, KEY_GRAVE, "TLDE"},
    {kKey1, KEY_1, "AE01"},
    {kKey2, KEY_2, "AE02"},
    {kKey3, KEY_3, "AE03"},
    {kKey4, KEY_4, "AE04"},
    {kKey5, KEY_5, "AE05"},
    {kKey6, KEY_6, "AE06"},
    {kKey7, KEY_7, "AE07"},
    {kKey8, KEY_8, "AE08"},
    {kKey9, KEY_9, "AE09"},
    {kKey0, KEY_0, "AE10"},
    {kKeyMinus, KEY_MINUS, "AE11"},
    {kKeyEqual, KEY_EQUAL, "AE12"},
    {kKeyBackspace, KEY_BACKSPACE, "BKSP"},
    {kKeyTab, KEY_TAB, "TAB"},
    {kKeyQ, KEY_Q, "AD01"},
    {kKeyW, KEY_W, "AD02"},
    {kKeyE, KEY_E, "AD03"},
    {kKeyR, KEY_R, "AD04"},
    {kKeyT, KEY_T, "AD05"},
    {kKeyY, KEY_Y, "AD06"},
    {kKeyU, KEY_U, "AD07"},
    {kKeyI, KEY_I, "AD08"},
    {kKeyO, KEY_O, "AD09"},
    {kKeyP, KEY_P, "AD10"},
    {kKeyLeftBracket, KEY_LEFTBRACE, "AD11"},
    {kKeyRightBracket, KEY_RIGHTBRACE, "AD12"},
    {kKeyBackslash, KEY_BACKSLASH, "BKSL"},
    {kKeyCapsLock, KEY_CAPSLOCK, "CAPS"},
    {kKeyA, KEY_A, "AC01"},
    {kKeyS, KEY_S, "AC02"},
    {kKeyD, KEY_D, "AC03"},
    {kKeyF, KEY_F, "AC04"},
    {kKeyG, KEY_G, "AC05"},
    {kKeyH, KEY_H, "AC06"},
    {kKeyJ, KEY_J, "AC07"},
    {kKeyK, KEY_K, "AC08"},
    {kKeyL, KEY_L, "AC09"},
    {kKeySemicolon, KEY_SEMICOLON, "AC10"},
    {kKeyQuote, KEY_APOSTROPHE, "AC11"},
    {kKeyReturn, KEY_ENTER, "RTRN"},
    {kKeyShift, KEY_LEFTSHIFT, "LFSH"},
    {kKeyZ, KEY_Z, "AB01"},
    {kKeyX, KEY_X, "AB02"},
    {kKeyC, KEY_C, "AB03"},
    {kKeyV, KEY_V, "AB04"},
    {kKeyB, KEY_B, "AB05"},
    {kKeyN, KEY_N, "AB06"},
    {kKeyM, KEY_M, "AB07"},
    {kKeyComma, KEY_COMMA, "AB08"},
    {kKeyPeriod, KEY_DOT, "AB09"},
    {kKeySlash, KEY_SLASH, "AB10"},
    {kKeyRightShift, KEY_RIGHTSHIFT, "RTSH"},
    {kKeyControl, KEY_LEFTCTRL, "LCTL"},
    {kKeyCommand, KEY_LEFTMETA, "LWIN"},
    {kKeyAlt, KEY_LEFTALT, "LALT"},
    {kKeySpace, KEY_SPACE, "SPCE"},
    {kKeyRightAlt, KEY_RIGHTALT, "RALT"},
    {kKeyRightCommand, KEY_RIGHTMETA, "RWIN"},
    {kKeyRightControl, KEY_RIGHTCTRL, "RCTL"},
    {kKeyEscape, KEY_ESC, "ESC"},
    // function keys
    {kKeyF1, KEY_F1, "FK01"},
    {kKeyF2, KEY_F2, "FK02"},
    {kKeyF3, KEY_F3, "FK03"},
    {kKeyF4, KEY_F4, "FK04"},
    {kKeyF5, KEY_F5, "FK05"},
    {kKeyF6, KEY_F6, "FK06"},
    {kKeyF7, KEY_F7, "FK07"},
    {kKeyF8, KEY_F8, "FK08"},
    {kKeyF9, KEY_F9, "FK09"},
    {kKeyF10, KEY_F10, "FK10"},
    {kKeyF11, KEY_F11, "FK11"},
    {kKeyF12, KEY_F12, "FK12"},
    {kKeyF13, KEY_F13, "FK13"},
    {kKeyF14, KEY_F14, "FK14"},
    {kKeyF15, KEY_F15, "FK15"},
    {kKeyF16, KEY_F16, "FK16"},
    {kKeyF17, KEY_F17, "FK17"},
    {kKeyF18, KEY_F18, "FK18"},
    {kKeyF19, KEY_F19, "FK19"},
    {kKeyF20, KEY_F20, "FK20"},
    // editing and navigation block
    {kKeyForwardDelete, KEY_DELETE, "DELE"},
    {kKeyHome, KEY_HOME, "HOME"},
    {kKeyEnd, KEY_END, "END"},
    {kKeyPageUp, KEY_PAGEUP, "PGUP"},
    {kKeyPageDown, KEY_PAGEDOWN, "PGDN"},
    {kKeyUp, KEY_UP, "UP"},
    {kKeyLeft, KEY_LEFT, "LEFT"},
    {kKeyDown, KEY_DOWN, "DOWN"},
    {kKeyRight, KEY_RIGHT, "RGHT"},
    // keypad
    {kKeyNumLock, KEY_NUMLOCK, "NMLK"},
    {kKeypadDivide, KEY_KPSLASH, "KPDV"},
    {kKeypadMultiply, KEY_KPASTERISK, "KPMU"},
    {kKeypadSubtract, KEY_KPMINUS, "KPSU"},
    {kKeypad7, KEY_KP7, "KP7"},
    {kKeypad8, KEY_KP8, "KP8"},
    {kKeypad9, KEY_KP9, "KP9"},
    {kKeypadAdd, KEY_KPPLUS, "KPAD"},
    {kKeypad4, KEY_KP4, "KP4"},
    {kKeypad5, KEY_KP5, "KP5"},
    {kKeypad6, KEY_KP6, "KP6"},
    {kKeypad1, KEY_KP1, "KP1"},
    {kKeypad2, KEY_KP2, "KP2"},
    {kKeypad3, KEY_KP3, "KP3"},
    {kKeypadEnter, KEY_KPENTER, "KPEN"},
    {kKeypad0, KEY_KP0, "KP0"},
    {kKeypadDecimal, KEY_KPDOT, "KPDL"},
    {kKeypadEqual, KEY_KPEQUAL, "KPEQ"},
};

// The second level of the US keys that have one: the character Shift gives on the key of each character.
constexpr std::pair<char, char> kShiftedCharacters[] = {
    {'1', '!'}, {'2', '@'},  {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},  {'7', '&'},
    {'8', '*'}, {'9', '('},  {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'},  {']', '}'},
    {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'\\', '|'}, {'`', '~'},
};

constexpr std::uint32_t kKeysymTab = 0xff09;
constexpr std::uint32_t kKeysymIsoLeftTab = 0xfe20;

// The keysym Shift gives on a virtual key; kNoSymbol when the key has one level. Letters and the US
// punctuation have two levels, and Tab gives ISO_Left_Tab with Shift as on every PC layout (toolkits
// bind Shift+Tab to both).
std::uint32_t shiftedKeysym(std::uint16_t virtualKey) {
  const std::uint32_t plain = virtualKeyKeysym(virtualKey);
  if (plain >= 'a' && plain <= 'z') return plain - 'a' + 'A';
  for (const auto& [character, shifted] : kShiftedCharacters) {
    if (plain == static_cast<std::uint32_t>(character)) return static_cast<std::uint32_t>(shifted);
  }
  if (plain == kKeysymTab) return kKeysymIsoLeftTab;
  return kNoSymbol;
}

// The modifiers held by the modifier keys, and the keys that lock one.
struct ModifierRole {
  std::uint16_t virtualKey;
  std::uint32_t mask;
  const char* realModifier;
};

constexpr ModifierRole kModifierRoles[] = {
    {kKeyShift, kShiftMask, "Shift"},
    {kKeyRightShift, kShiftMask, "Shift"},
    {kKeyControl, kControlMask, "Control"},
    {kKeyRightControl, kControlMask, "Control"},
    {kKeyAlt, kAltMask, "Mod1"},
    {kKeyRightAlt, kAltMask, "Mod1"},
    {kKeyCommand, kSuperMask, "Mod4"},
    {kKeyRightCommand, kSuperMask, "Mod4"},
    {kKeyCapsLock, kLockMask, "Lock"},
    {kKeyNumLock, kNumLockMask, "Mod2"},
};

// The extra keys: evdev codes from just above the base keys' highest (F20) up to 247, the last that X
// clients can see (XKB keycode 255).
constexpr std::uint32_t kFirstExtraKey = KEY_F20 + 5;
constexpr std::uint32_t kLastExtraKey = 247;

std::string keysymName(std::uint32_t keysym) {
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(keysym, name.data(), name.size()) <= 0) return "NoSymbol";
  return name.data();
}

std::string keycodeLine(std::string_view name, std::uint32_t evdev) {
  return "  <" + std::string(name) + "> = " + std::to_string(evdev + 8) + ";\n";
}

std::string extraKeyName(std::size_t index) {
  std::string digits = std::to_string(index);
  return "X" + std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
}

// The types, compatibility and modifier part of every keymap, fixed: the key types our keys use, the actions
// that make the modifier keys hold or lock their modifier (for clients that run the keymap's actions, as
// Xwayland does) and the virtual modifiers toolkits look for.
constexpr std::string_view kTypes = R"(xkb_types "velmora" {
  virtual_modifiers NumLock,Alt,Super;
  type "ONE_LEVEL" {
    modifiers = none;
    level_name[Level1] = "Any";
  };
  type "TWO_LEVEL" {
    modifiers = Shift;
    map[Shift] = Level2;
    level_name[Level1] = "Base";
    level_name[Level2] = "Shift";
  };
  type "ALPHABETIC" {
    modifiers = Shift+Lock;
    map[Shift] = Level2;
    map[Lock] = Level2;
    level_name[Level1] = "Base";
    level_name[Level2] = "Caps";
  };
};
xkb_compatibility "velmora" {
  virtual_modifiers NumLock,Alt,Super;
  interpret.useModMapMods = AnyLevel;
  interpret.repeat = False;
  interpret Shift_L+AnyOfOrNone(all) { action = SetMods(modifiers=Shift,clearLocks); };
  interpret Shift_R+AnyOfOrNone(all) { action = SetMods(modifiers=Shift,clearLocks); };
  interpret Control_L+AnyOfOrNone(all) { action = SetMods(modifiers=Control,clearLocks); };
  interpret Control_R+AnyOfOrNone(all) { action = SetMods(modifiers=Control,clearLocks); };
  interpret Alt_L+AnyOf(all) { virtualModifier = Alt; action = SetMods(modifiers=modMapMods,clearLocks); };
  interpret Alt_R+AnyOf(all) { virtualModifier = Alt; action = SetMods(modifiers=modMapMods,clearLocks); };
  interpret Super_L+AnyOf(all) { virtualModifier = Super; action = SetMods(modifiers=modMapMods,clearLocks); };
  interpret Super_R+AnyOf(all) { virtualModifier = Super; action = SetMods(modifiers=modMapMods,clearLocks); };
  interpret Caps_Lock+AnyOfOrNone(all) { action = LockMods(modifiers=Lock); };
  interpret Num_Lock+AnyOf(all) { virtualModifier = NumLock; action = LockMods(modifiers=NumLock); };
  interpret Any+AnyOf(all) { action = SetMods(modifiers=modMapMods,clearLocks); };
  indicator "Caps Lock" { modifiers = Lock; };
  indicator "Num Lock" { modifiers = NumLock; };
};
)";

}  // namespace

const std::vector<BaseKey>& baseKeys() {
  static const std::vector<BaseKey> keys = [] {
    std::vector<BaseKey> out;
    for (const KeyPlace& place : kKeyPlaces) {
      out.push_back({place.virtualKey, place.evdev, place.name, virtualKeyKeysym(place.virtualKey),
                     shiftedKeysym(place.virtualKey)});
    }
    return out;
  }();
  return keys;
}

std::optional<std::uint32_t> evdevKeyCode(std::uint16_t virtualKey) {
  for (const KeyPlace& place : kKeyPlaces) {
    if (place.virtualKey == virtualKey) return place.evdev;
  }
  return std::nullopt;
}

std::uint32_t heldModifierMask(std::uint16_t virtualKey) {
  for (const ModifierRole& role : kModifierRoles) {
    if (role.virtualKey == virtualKey && role.mask != kLockMask && role.mask != kNumLockMask) return role.mask;
  }
  return 0;
}

const std::vector<std::uint32_t>& extraKeyCodes() {
  static const std::vector<std::uint32_t> codes = [] {
    std::vector<std::uint32_t> out;
    for (std::uint32_t code = kFirstExtraKey; code <= kLastExtraKey; ++code) {
      if (std::none_of(std::begin(kKeyPlaces), std::end(kKeyPlaces),
                       [&](const KeyPlace& place) { return place.evdev == code; })) {
        out.push_back(code);
      }
    }
    return out;
  }();
  return codes;
}

std::string keymapText(const std::vector<std::uint32_t>& extras) {
  const std::vector<std::uint32_t>& extraCodes = extraKeyCodes();
  const std::size_t extraCount = std::min(extras.size(), extraCodes.size());
  std::string text = "xkb_keymap {\nxkb_keycodes \"velmora\" {\n  minimum = 8;\n  maximum = 255;\n";
  for (const BaseKey& key : baseKeys()) text += keycodeLine(key.name, key.evdev);
  for (std::size_t i = 0; i < extraCount; ++i) text += keycodeLine(extraKeyName(i), extraCodes[i]);
  text += "  indicator 1 = \"Caps Lock\";\n  indicator 2 = \"Num Lock\";\n};\n";
  text += kTypes;
  text += "xkb_symbols \"velmora\" {\n";
  for (const BaseKey& key : baseKeys()) {
    text += "  key <" + std::string(key.name) + "> { ";
    if (key.level2 == kNoSymbol) {
      text += "type = \"ONE_LEVEL\", [ " + keysymName(key.level1) + " ] };\n";
    } else {
      const bool letter = key.level1 >= 'a' && key.level1 <= 'z';
      text += std::string("type = \"") + (letter ? "ALPHABETIC" : "TWO_LEVEL") + "\", [ " + keysymName(key.level1) +
              ", " + keysymName(key.level2) + " ] };\n";
    }
  }
  for (std::size_t i = 0; i < extraCount; ++i) {
    text += "  key <" + extraKeyName(i) + "> { type = \"ONE_LEVEL\", [ " + keysymName(extras[i]) + " ] };\n";
  }
  // One modifier_map line per real modifier, naming each of its keys.
  std::map<std::string, std::vector<std::string>> modifierKeys;
  for (const ModifierRole& role : kModifierRoles) {
    for (const BaseKey& key : baseKeys()) {
      if (key.virtualKey == role.virtualKey) modifierKeys[role.realModifier].push_back(key.name);
    }
  }
  for (const auto& [modifier, keys] : modifierKeys) {
    text += "  modifier_map " + modifier + " {";
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ", <" : " <") + keys[i] + ">";
    text += " };\n";
  }
  text += "};\n};\n";
  return text;
}

std::vector<TextSegment> planText(const std::vector<std::uint32_t>& keysyms, bool shiftHeld, std::size_t capacity) {
  const std::size_t limit = capacity ? std::min(capacity, extraKeyCodes().size()) : extraKeyCodes().size();
  // The base key for each keysym at each level, the first in table order (the main block before the keypad).
  // A one-level key types its keysym whatever Shift says.
  struct Plain {
    Stroke stroke;
    bool oneLevel = false;
  };
  std::map<std::uint32_t, Plain> plain;
  std::map<std::uint32_t, Stroke> shifted;
  for (const BaseKey& key : baseKeys()) {
    if (key.level1 != kNoSymbol) plain.emplace(key.level1, Plain{{key.evdev, false}, key.level2 == kNoSymbol});
    if (key.level2 != kNoSymbol) shifted.emplace(key.level2, Stroke{key.evdev, true});
  }
  std::vector<TextSegment> segments(1);
  for (std::uint32_t keysym : keysyms) {
    if (keysym == kNoSymbol) continue;
    if (auto it = plain.find(keysym); it != plain.end() && (!shiftHeld || it->second.oneLevel)) {
      segments.back().strokes.push_back(it->second.stroke);
      continue;
    }
    if (auto it = shifted.find(keysym); it != shifted.end()) {
      segments.back().strokes.push_back(it->second);
      continue;
    }
    TextSegment* segment = &segments.back();
    auto found = std::find(segment->extras.begin(), segment->extras.end(), keysym);
    if (found == segment->extras.end()) {
      if (segment->extras.size() == limit) segment = &segments.emplace_back();
      segment->extras.push_back(keysym);
      found = segment->extras.end() - 1;
    }
    const auto index = static_cast<std::size_t>(found - segment->extras.begin());
    segment->strokes.push_back({extraKeyCodes()[index], false});
  }
  if (segments.back().strokes.empty() && segments.size() > 1) segments.pop_back();
  return segments;
}

}  // namespace platform::wayland
