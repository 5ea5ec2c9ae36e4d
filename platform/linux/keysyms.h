// Keysyms (the X11 keysym numbering, which XKB and every Linux display server share) for the platform's
// virtual key codes and for characters. Pure tables, used by the X11 and the Wayland input code alike.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kNoSymbol = 0;

// The keysym a virtual key code (key_codes.h) stands for; kNoSymbol for fn and for codes outside the table.
std::uint32_t virtualKeyKeysym(std::uint16_t virtualKey);

// The keysym that types a code point: Return for line feed and carriage return, Tab for tab, the Latin-1
// keysym below U+0100, 0x01000000 + code point above; kNoSymbol for other control characters.
std::uint32_t codePointKeysym(char32_t codePoint);

}  // namespace platform
