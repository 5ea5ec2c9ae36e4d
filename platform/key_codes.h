// The virtual key codes: the one identity of a key across the programs. deskhand's key names, relaypost's
// browser codes and key values, the modifier keys and each backend's key table map to these constants, and a
// posted keyboard event carries one of them. A code names a physical key of a US keyboard, not a character.
//
// Adding a key: one constant here, then one row in each table that should know it (deskhand's key names in
// deskhand/input/keyboard.cpp, relaypost's browser codes in relaypost/keys.cpp, the X11 keysyms in
// platform/linux/keymap.cpp). A key that types one ASCII character goes into kCharacterKeys below instead,
// which all of those tables read.
#pragma once

#include <cstdint>

namespace platform {

// Letters
inline constexpr std::uint16_t kKeyA = 0;
inline constexpr std::uint16_t kKeyS = 1;
inline constexpr std::uint16_t kKeyD = 2;
inline constexpr std::uint16_t kKeyF = 3;
inline constexpr std::uint16_t kKeyH = 4;
inline constexpr std::uint16_t kKeyG = 5;
inline constexpr std::uint16_t kKeyZ = 6;
inline constexpr std::uint16_t kKeyX = 7;
inline constexpr std::uint16_t kKeyC = 8;
inline constexpr std::uint16_t kKeyV = 9;
inline constexpr std::uint16_t kKeyB = 11;
inline constexpr std::uint16_t kKeyQ = 12;
inline constexpr std::uint16_t kKeyW = 13;
inline constexpr std::uint16_t kKeyE = 14;
inline constexpr std::uint16_t kKeyR = 15;
inline constexpr std::uint16_t kKeyY = 16;
inline constexpr std::uint16_t kKeyT = 17;
inline constexpr std::uint16_t kKeyO = 31;
inline constexpr std::uint16_t kKeyU = 32;
inline constexpr std::uint16_t kKeyI = 34;
inline constexpr std::uint16_t kKeyP = 35;
inline constexpr std::uint16_t kKeyL = 37;
inline constexpr std::uint16_t kKeyJ = 38;
inline constexpr std::uint16_t kKeyK = 40;
inline constexpr std::uint16_t kKeyN = 45;
inline constexpr std::uint16_t kKeyM = 46;

// Digits of the main block
inline constexpr std::uint16_t kKey1 = 18;
inline constexpr std::uint16_t kKey2 = 19;
inline constexpr std::uint16_t kKey3 = 20;
inline constexpr std::uint16_t kKey4 = 21;
inline constexpr std::uint16_t kKey6 = 22;
inline constexpr std::uint16_t kKey5 = 23;
inline constexpr std::uint16_t kKey9 = 25;
inline constexpr std::uint16_t kKey7 = 26;
inline constexpr std::uint16_t kKey8 = 28;
inline constexpr std::uint16_t kKey0 = 29;

// Punctuation
inline constexpr std::uint16_t kKeyEqual = 24;
inline constexpr std::uint16_t kKeyMinus = 27;
inline constexpr std::uint16_t kKeyRightBracket = 30;
inline constexpr std::uint16_t kKeyLeftBracket = 33;
inline constexpr std::uint16_t kKeyQuote = 39;
inline constexpr std::uint16_t kKeySemicolon = 41;
inline constexpr std::uint16_t kKeyBackslash = 42;
inline constexpr std::uint16_t kKeyComma = 43;
inline constexpr std::uint16_t kKeySlash = 44;
inline constexpr std::uint16_t kKeyPeriod = 47;
inline constexpr std::uint16_t kKeyGrave = 50;

// Editing and navigation. Backspace is the key the US keyboard labels "delete"; forward delete is the one
// in the navigation block.
inline constexpr std::uint16_t kKeyReturn = 36;
inline constexpr std::uint16_t kKeyTab = 48;
inline constexpr std::uint16_t kKeySpace = 49;
inline constexpr std::uint16_t kKeyBackspace = 51;
inline constexpr std::uint16_t kKeyEscape = 53;
inline constexpr std::uint16_t kKeyHome = 115;
inline constexpr std::uint16_t kKeyPageUp = 116;
inline constexpr std::uint16_t kKeyForwardDelete = 117;
inline constexpr std::uint16_t kKeyEnd = 119;
inline constexpr std::uint16_t kKeyPageDown = 121;
inline constexpr std::uint16_t kKeyLeft = 123;
inline constexpr std::uint16_t kKeyRight = 124;
inline constexpr std::uint16_t kKeyDown = 125;
inline constexpr std::uint16_t kKeyUp = 126;

// Modifiers. The left key of each pair is the one pressed for a modifier flag; fn has no right key.
inline constexpr std::uint16_t kKeyRightCommand = 54;
inline constexpr std::uint16_t kKeyCommand = 55;
inline constexpr std::uint16_t kKeyShift = 56;
inline constexpr std::uint16_t kKeyCapsLock = 57;
inline constexpr std::uint16_t kKeyAlt = 58;
inline constexpr std::uint16_t kKeyControl = 59;
inline constexpr std::uint16_t kKeyRightShift = 60;
inline constexpr std::uint16_t kKeyRightAlt = 61;
inline constexpr std::uint16_t kKeyRightControl = 62;
inline constexpr std::uint16_t kKeyFn = 63;

// Function keys
inline constexpr std::uint16_t kKeyF17 = 64;
inline constexpr std::uint16_t kKeyF18 = 79;
inline constexpr std::uint16_t kKeyF19 = 80;
inline constexpr std::uint16_t kKeyF20 = 90;
inline constexpr std::uint16_t kKeyF5 = 96;
inline constexpr std::uint16_t kKeyF6 = 97;
inline constexpr std::uint16_t kKeyF7 = 98;
inline constexpr std::uint16_t kKeyF3 = 99;
inline constexpr std::uint16_t kKeyF8 = 100;
inline constexpr std::uint16_t kKeyF9 = 101;
inline constexpr std::uint16_t kKeyF11 = 103;
inline constexpr std::uint16_t kKeyF13 = 105;
inline constexpr std::uint16_t kKeyF16 = 106;
inline constexpr std::uint16_t kKeyF14 = 107;
inline constexpr std::uint16_t kKeyF10 = 109;
inline constexpr std::uint16_t kKeyF12 = 111;
inline constexpr std::uint16_t kKeyF15 = 113;
inline constexpr std::uint16_t kKeyF4 = 118;
inline constexpr std::uint16_t kKeyF2 = 120;
inline constexpr std::uint16_t kKeyF1 = 122;

// Keypad
inline constexpr std::uint16_t kKeypadDecimal = 65;
inline constexpr std::uint16_t kKeypadMultiply = 67;
inline constexpr std::uint16_t kKeypadAdd = 69;
inline constexpr std::uint16_t kKeyNumLock = 71;
inline constexpr std::uint16_t kKeypadDivide = 75;
inline constexpr std::uint16_t kKeypadEnter = 76;
inline constexpr std::uint16_t kKeypadSubtract = 78;
inline constexpr std::uint16_t kKeypadEqual = 81;
inline constexpr std::uint16_t kKeypad0 = 82;
inline constexpr std::uint16_t kKeypad1 = 83;
inline constexpr std::uint16_t kKeypad2 = 84;
inline constexpr std::uint16_t kKeypad3 = 85;
inline constexpr std::uint16_t kKeypad4 = 86;
inline constexpr std::uint16_t kKeypad5 = 87;
inline constexpr std::uint16_t kKeypad6 = 88;
inline constexpr std::uint16_t kKeypad7 = 89;
inline constexpr std::uint16_t kKeypad8 = 91;
inline constexpr std::uint16_t kKeypad9 = 92;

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
