#include "platform/linux/keysyms.h"

#include <iterator>
#include <map>

#include "platform/key_codes.h"

namespace platform {
namespace {

// X keysyms of the keys the virtual key codes name (X11/keysymdef.h values). A key that types one ASCII
// character has that character as its keysym, and F1 .. F20 are consecutive keysyms from F1's.
constexpr std::uint32_t kKeysymF1 = 0xffbe;

const std::map<std::uint16_t, std::uint32_t>& virtualKeysyms() {
  static const std::map<std::uint16_t, std::uint32_t> table = [] {
    std::map<std::uint16_t, std::uint32_t> t{
        // editing and navigation
        {kKeyReturn, 0xff0d},         // Return
        {kKeyTab, 0xff09},            // Tab
        {kKeySpace, ' '},             // space
        {kKeyBackspace, 0xff08},      // BackSpace
        {kKeyForwardDelete, 0xffff},  // Delete
        {kKeyEscape, 0xff1b},         // Escape
        {kKeyUp, 0xff52},             // Up
        {kKeyDown, 0xff54},           // Down
        {kKeyLeft, 0xff51},           // Left
        {kKeyRight, 0xff53},          // Right
        {kKeyHome, 0xff50},           // Home
        {kKeyEnd, 0xff57},            // End
        {kKeyPageUp, 0xff55},         // Prior
        {kKeyPageDown, 0xff56},       // Next
        // modifiers; fn has no X keysym
        {kKeyCommand, 0xffeb},       // Super_L
        {kKeyRightCommand, 0xffec},  // Super_R
        {kKeyShift, 0xffe1},         // Shift_L
        {kKeyRightShift, 0xffe2},    // Shift_R
        {kKeyAlt, 0xffe9},           // Alt_L
        {kKeyRightAlt, 0xffea},      // Alt_R
        {kKeyControl, 0xffe3},       // Control_L
        {kKeyRightControl, 0xffe4},  // Control_R
        {kKeyCapsLock, 0xffe5},      // Caps_Lock
        // keypad
        {kKeypad0, 0xffb0},         // KP_0
        {kKeypad1, 0xffb1},         // KP_1
        {kKeypad2, 0xffb2},         // KP_2
        {kKeypad3, 0xffb3},         // KP_3
        {kKeypad4, 0xffb4},         // KP_4
        {kKeypad5, 0xffb5},         // KP_5
        {kKeypad6, 0xffb6},         // KP_6
        {kKeypad7, 0xffb7},         // KP_7
        {kKeypad8, 0xffb8},         // KP_8
        {kKeypad9, 0xffb9},         // KP_9
        {kKeypadDecimal, 0xffae},   // KP_Decimal
        {kKeypadMultiply, 0xffaa},  // KP_Multiply
        {kKeypadAdd, 0xffab},       // KP_Add
        {kKeypadSubtract, 0xffad},  // KP_Subtract
        {kKeypadDivide, 0xffaf},    // KP_Divide
        {kKeypadEnter, 0xff8d},     // KP_Enter
        {kKeypadEqual, 0xffbd},     // KP_Equal
        {kKeyNumLock, 0xff7f},      // Num_Lock
    };
    for (const CharacterKey& key : kCharacterKeys) t.emplace(key.code, static_cast<std::uint32_t>(key.character));
    for (std::size_t i = 0; i < std::size(kFunctionKeys); ++i)
      t.emplace(kFunctionKeys[i], kKeysymF1 + static_cast<std::uint32_t>(i));
    return t;
  }();
  return table;
}

}  // namespace

std::uint32_t virtualKeyKeysym(std::uint16_t virtualKey) {
  const auto& table = virtualKeysyms();
  auto it = table.find(virtualKey);
  return it == table.end() ? kNoSymbol : it->second;
}

std::uint32_t codePointKeysym(char32_t codePoint) {
  if (codePoint == U'\n' || codePoint == U'\r') return 0xff0d;  // Return
  if (codePoint == U'\t') return 0xff09;                        // Tab
  if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0)) return kNoSymbol;
  if (codePoint < 0x100) return codePoint;
  if (codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return kNoSymbol;
  return 0x01000000 + codePoint;
}

}  // namespace platform
