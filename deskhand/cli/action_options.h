// Options the mouse commands share: the modifiers held around an action (--with) and the button (--button).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "deskhand/cli/commands.h"
#include "deskhand/input/keyboard.h"

namespace deskhand {

struct ButtonName {
  std::string_view name;
  std::uint32_t button;
};

// What click's --button takes, and what mouse-down and mouse-up take (the buttons whose state can be read).
extern const ButtonName kClickButtons[5];
extern const ButtonName kPressButtons[3];

// Takes the first "--with KEYS" and the token after it out of the arguments and gives the modifiers it names
// (none when absent). A missing value, or one that names anything but modifiers, ends the process with
// "--with requires modifier keys (cmd, shift, alt, ctrl, fn)".
KeySpec takeModifiers(Arguments& args);

// Takes the first "--button NAME" and the token after it out of the arguments and gives the button (left when
// absent). A missing or unknown name ends the process with "--button must be <the names>".
std::uint32_t takeButton(Arguments& args, std::span<const ButtonName> names);

// The button's name among the names; "button N" for one without.
std::string buttonName(std::span<const ButtonName> names, std::uint32_t button);

}  // namespace deskhand
