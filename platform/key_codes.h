// The virtual key codes: the one identity of a key across the programs. deskhand's key names, relaypost's
// browser codes and key values, the modifier keys and each backend's key table map to these constants, and a
// posted keyboard event carries one of them. A code names a physical key of a US keyboard, not a character.
//
// Adding a key: one constant (an enumerator of KeyCode) here, then one row in each table that should know it:
// deskhand's key names (deskhand/input/keyboard.cpp), relaypost's browser codes (relaypost/keys.cpp) and the
// X11 keysyms (platform/linux/keymap.cpp). A key that types one ASCII character needs one row only, in
// kCharacterKeys below, which all of those tables read.
#pragma once

#include <cstdint>

namespace platform {

// The codes are the values of this enumeration; a key travels as a std::uint16_t holding one of them.
enum KeyCode : std::uint16_t {
  // Letters
  kKeyA = 0,
  kKeyS = 1,
  kKeyD = 2,
  kKeyF = 3,
  kKeyH = 4,
  kKeyG = 5,
  kKeyZ = 6,
  kKeyX = 7,
  kKeyC = 8,
  kKeyV = 9,
  kKeyB = 11,
  kKeyQ = 12,
  kKeyW = 13,
  kKeyE = 14,
  kKeyR = 15,
  kKeyY = 16,
  kKeyT = 17,
  kKeyO = 31,
  kKeyU = 32,
  kKeyI = 34,
  kKeyP = 35,
  kKeyL = 37,
  kKeyJ = 38,
  kKeyK = 40,
  kKeyN = 45,
  kKeyM = 46,

  // Digits of the main block
  kKey1 = 18,
  kKey2 = 19,
  kKey3 = 20,
  kKey4 = 21,
  kKey6 = 22,
  kKey5 = 23,
  kKey9 = 25,
  kKey7 = 26,
  kKey8 = 28,
  kKey0 = 29,

  // Punctuation
  kKeyEqual = 24,
  kKeyMinus = 27,
  kKeyRightBracket = 30,
  kKeyLeftBracket = 33,
  kKeyQuote = 39,
  kKeySemicolon = 41,
  kKeyBackslash = 42,
  kKeyComma = 43,
  kKeySlash = 44,
  kKeyPeriod = 47,
  kKeyGrave = 50,

  // Editing and navigation. Backspace is the key the US keyboard labels "delete"; forward delete is the one
  // in the navigation block.
  kKeyReturn = 36,
  kKeyTab = 48,
  kKeySpace = 49,
  kKeyBackspace = 51,
  kKeyEscape = 53,
  kKeyHome = 115,
  kKeyPageUp = 116,
  kKeyForwardDelete = 117,
  kKeyEnd = 119,
  kKeyPageDown = 121,
  kKeyLeft = 123,
  kKeyRight = 124,
  kKeyDown = 125,
  kKeyUp = 126,

  // Modifiers. The left key of each pair is the one pressed for a modifier flag; fn has no right key.
  kKeyRightCommand = 54,
  kKeyCommand = 55,
  kKeyShift = 56,
  kKeyCapsLock = 57,
  kKeyAlt = 58,
  kKeyControl = 59,
  kKeyRightShift = 60,
  kKeyRightAlt = 61,
  kKeyRightControl = 62,
  kKeyFn = 63,

  // Function keys
  kKeyF17 = 64,
  kKeyF18 = 79,
  kKeyF19 = 80,
  kKeyF20 = 90,
  kKeyF5 = 96,
  kKeyF6 = 97,
  kKeyF7 = 98,
  kKeyF3 = 99,
  kKeyF8 = 100,
  kKeyF9 = 101,
  kKeyF11 = 103,
  kKeyF13 = 105,
  kKeyF16 = 106,
  kKeyF14 = 107,
  kKeyF10 = 109,
  kKeyF12 = 111,
  kKeyF15 = 113,
  kKeyF4 = 118,
  kKeyF2 = 120,
  kKeyF1 = 122,

  // Keypad
  kKeypadDecimal = 65,
  kKeypadMultiply = 67,
  kKeypadAdd = 69,
  kKeyNumLock = 71,
  kKeypadDivide = 75,
  kKeypadEnter = 76,
  kKeypadSubtract = 78,
  kKeypadEqual = 81,
  kKeypad0 = 82,
  kKeypad1 = 83,
  kKeypad2 = 84,
  kKeypad3 = 85,
  kKeypad4 = 86,
  kKeypad5 = 87,
  kKeypad6 = 88,
  kKeypad7 = 89,
  kKeypad8 = 91,
  kKeypad9 = 92,
};

// A key that types one printable ASCII character without Shift, named by that character.
struct CharacterKey {
  char character;
  std::uint16_t code;
};

// Every such key. deskhand names them by their character, relaypost takes their character as a key value,
// and on X11 the character is the key's keysym.
inline constexpr CharacterKey kCharacterKeys[] = {
    // letters
    {'a', kKeyA},
    {'b', kKeyB},
    {'c', kKeyC},
    {'d', kKeyD},
    {'e', kKeyE},
    {'f', kKeyF},
    {'g', kKeyG},
    {'h', kKeyH},
    {'i', kKeyI},
    {'j', kKeyJ},
    {'k', kKeyK},
    {'l', kKeyL},
    {'m', kKeyM},
    {'n', kKeyN},
    {'o', kKeyO},
    {'p', kKeyP},
    {'q', kKeyQ},
    {'r', kKeyR},
    {'s', kKeyS},
    {'t', kKeyT},
    {'u', kKeyU},
    {'v', kKeyV},
    {'w', kKeyW},
    {'x', kKeyX},
    {'y', kKeyY},
    {'z', kKeyZ},
    // digits
    {'0', kKey0},
    {'1', kKey1},
    {'2', kKey2},
    {'3', kKey3},
    {'4', kKey4},
    {'5', kKey5},
    {'6', kKey6},
    {'7', kKey7},
    {'8', kKey8},
    {'9', kKey9},
    // punctuation
    {'-', kKeyMinus},
    {'=', kKeyEqual},
    {'[', kKeyLeftBracket},
    {']', kKeyRightBracket},
    {';', kKeySemicolon},
    {'\'', kKeyQuote},
    {',', kKeyComma},
    {'.', kKeyPeriod},
    {'/', kKeySlash},
    {'\\', kKeyBackslash},
    {'`', kKeyGrave},
};

// The function keys in their order, F1 first: the tables name them by their number.
inline constexpr std::uint16_t kFunctionKeys[] = {
    kKeyF1,  kKeyF2,  kKeyF3,  kKeyF4,  kKeyF5,  kKeyF6,  kKeyF7,  kKeyF8,  kKeyF9,  kKeyF10,
    kKeyF11, kKeyF12, kKeyF13, kKeyF14, kKeyF15, kKeyF16, kKeyF17, kKeyF18, kKeyF19, kKeyF20,
};

}  // namespace platform
