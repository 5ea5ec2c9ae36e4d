// Typing text and pressing key combinations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"

namespace deskhand {

// Key name (lower case) -> virtual key code (platform/key_codes.h); built once, at start-up.
const std::map<std::string, std::uint16_t>& keyCodeMap();

// A key spec read into its parts: modifiers in spec order (repeats kept), the union of their flag
// masks, and the last non-modifier piece (empty when there is none).
struct KeySpec {
  std::vector<std::uint16_t> modifierCodes;
  std::uint64_t flags = 0;
  std::string keyName;
};

// Lower-cases the key spec (full Unicode mapping) and splits it at "+", dropping empty pieces.
KeySpec parseKeySpec(const std::string& keySpec);

// Presses a key spec such as "cmd+shift+t". An unknown key name writes one line to standard error.
bool pressKey(const std::string& keySpec);

// Like pressKey, holding the combination for holdUs between the key's down and up. A spec of modifiers
// alone ("shift") holds just them.
bool holdKey(const std::string& keySpec, std::uint32_t holdUs);

// A spec of modifier words only, such as "shift" or "ctrl+shift" (no key): what --with names. Nothing when it
// names no modifier or any other key.
std::optional<KeySpec> parseModifierSpec(const std::string& spec);

// Holds the combination's modifier keys for its lifetime: each pressed (2 ms after each) when it is made, let go
// in reverse order (2 ms after each) when it ends, on whatever path the action in between ends. Key events
// that cannot be created are skipped, as in pressKey.
class ModifierHold {
 public:
  ModifierHold(const platform::EventSourceData* source, const KeySpec& modifiers);
  ~ModifierHold();
  ModifierHold(const ModifierHold&) = delete;
  ModifierHold& operator=(const ModifierHold&) = delete;

 private:
  const platform::EventSourceData* source_;
  std::vector<std::uint16_t> keys_;
};

// Types the text in chunks of 20 UTF-16 units.
bool typeText(const std::string& text);

}  // namespace deskhand
