#include "deskhand/input/keyboard.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/unicode.h"
#include "platform/clock.h"
#include "platform/events.h"

namespace deskhand {
namespace {

// A modifier word of a key spec and the flag it sets; the key pressed for it is the flag's key in
// platform::kModifierKeys.
struct ModifierWord {
  std::string_view word;
  std::uint64_t mask;
};

constexpr ModifierWord kModifierWords[] = {
    {"cmd", platform::kEventFlagMaskCommand},      {"command", platform::kEventFlagMaskCommand},
    {"shift", platform::kEventFlagMaskShift},      {"alt", platform::kEventFlagMaskAlternate},
    {"option", platform::kEventFlagMaskAlternate}, {"opt", platform::kEventFlagMaskAlternate},
    {"ctrl", platform::kEventFlagMaskControl},     {"control", platform::kEventFlagMaskControl},
    {"fn", platform::kEventFlagMaskSecondaryFn},
};

// The function keys that have a name here: f1 .. f12.
constexpr std::size_t kNamedFunctionKeys = 12;

// The key of a text event: its characters replace the key, so any key does.
constexpr std::uint16_t kTextEventKey = platform::kKeyA;

constexpr std::uint32_t kModifierPauseUs = 2'000;
constexpr std::uint32_t kKeyPressUs = 20'000;
constexpr std::size_t kTypeChunkUnits = 20;
constexpr std::uint32_t kTypeChunkPauseUs = 5'000;

const ModifierWord* findModifier(std::string_view piece) {
  for (const ModifierWord& m : kModifierWords)
    if (m.word == piece) return &m;
  return nullptr;
}

std::uint16_t modifierKey(std::uint64_t mask) {
  for (const platform::ModifierKey& m : platform::kModifierKeys)
    if (m.flagMask == mask) return m.leftKey;
  return 0;
}

// Creates a key event and posts it. An event that cannot be created is skipped (true); false when the
// backend could not deliver it.
bool postKey(const platform::EventSourceData* source, std::uint16_t code, bool down,
             std::optional<std::uint64_t> flags = std::nullopt) {
  std::optional<platform::Event> event = platform::eventCreateKeyboardEvent(source, code, down);
  if (!event) return true;
  if (flags) platform::eventSetFlags(*event, *flags);
  return platform::eventPost(platform::kHIDEventTap, *event);
}

// False when the event cannot be created or its text could not be delivered whole.
bool postText(const platform::EventSourceData* source, bool down, std::u16string_view units) {
  std::optional<platform::Event> event = platform::eventCreateKeyboardEvent(source, kTextEventKey, down);
  if (!event) return false;
  platform::eventKeyboardSetUnicodeString(*event, units);
  return platform::eventPost(platform::kHIDEventTap, *event);
}

}  // namespace

const std::map<std::string, std::uint16_t>& keyCodeMap() {
  static const std::map<std::string, std::uint16_t> kTable = [] {
    std::map<std::string, std::uint16_t> table = {
        // editing and navigation
        {"return", platform::kKeyReturn},
        {"enter", platform::kKeyReturn},
        {"tab", platform::kKeyTab},
        {"space", platform::kKeySpace},
        {"delete", platform::kKeyBackspace},
        {"backspace", platform::kKeyBackspace},
        {"forwarddelete", platform::kKeyForwardDelete},
        {"escape", platform::kKeyEscape},
        {"esc", platform::kKeyEscape},
        {"up", platform::kKeyUp},
        {"down", platform::kKeyDown},
        {"left", platform::kKeyLeft},
        {"right", platform::kKeyRight},
        {"home", platform::kKeyHome},
        {"end", platform::kKeyEnd},
        {"pageup", platform::kKeyPageUp},
        {"pagedown", platform::kKeyPageDown},
    };
    // letters, digits and punctuation, named by the character they type
    for (const platform::CharacterKey& key : platform::kCharacterKeys)
      table.emplace(std::string(1, key.character), key.code);
    for (std::size_t i = 0; i < kNamedFunctionKeys; ++i)
      table.emplace("f" + std::to_string(i + 1), platform::kFunctionKeys[i]);
    return table;
  }();
  return kTable;
}

KeySpec parseKeySpec(const std::string& keySpec) {
  KeySpec spec;
  std::string lower = text::toLowerFull(keySpec);
  std::size_t start = 0;
  while (start <= lower.size()) {
    std::size_t plus = lower.find('+', start);
    if (plus == std::string::npos) plus = lower.size();
    if (plus > start) {
      std::string piece = lower.substr(start, plus - start);
      if (const ModifierWord* m = findModifier(piece)) {
        spec.modifierCodes.push_back(modifierKey(m->mask));
        spec.flags |= m->mask;
      } else {
        spec.keyName = std::move(piece);
      }
    }
    start = plus + 1;
  }
  return spec;
}

namespace {

// The combination's modifiers down, the key down with their flags, the pause, the key up, the modifiers up.
// No key: the modifiers alone, held for the pause.
bool pressCombination(const KeySpec& spec, std::optional<std::uint16_t> key, std::uint32_t pressUs) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return false;
  // Events that cannot be created are skipped: a lost modifier still lets the rest of the chord through.
  // A main key the backend could not deliver fails the press, after the modifiers are let go.
  ModifierHold modifiers(source.get(), spec);
  if (!key) {
    platform::sleepUs(pressUs);
    return true;
  }
  const bool delivered = postKey(source.get(), *key, true, spec.flags);
  if (delivered) {
    platform::sleepUs(pressUs);
    postKey(source.get(), *key, false, spec.flags);
  }
  return delivered;
}

// The combination's main key; nothing (with the line on standard error) when it names none this table has.
std::optional<std::uint16_t> mainKey(const KeySpec& spec) {
  auto key = keyCodeMap().find(spec.keyName);
  if (key != keyCodeMap().end()) return key->second;
  std::string line = "Unsupported key: '" + spec.keyName + "'\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return std::nullopt;
}

}  // namespace

ModifierHold::ModifierHold(const platform::EventSourceData* source, const KeySpec& modifiers)
    : source_(source), keys_(modifiers.modifierCodes) {
  for (std::uint16_t code : keys_) {
    postKey(source_, code, true);
    platform::sleepUs(kModifierPauseUs);
  }
}

ModifierHold::~ModifierHold() {
  for (auto code = keys_.rbegin(); code != keys_.rend(); ++code) {
    postKey(source_, *code, false);
    platform::sleepUs(kModifierPauseUs);
  }
}

std::optional<KeySpec> parseModifierSpec(const std::string& spec) {
  KeySpec parsed = parseKeySpec(spec);
  if (!parsed.keyName.empty() || parsed.modifierCodes.empty()) return std::nullopt;
  return parsed;
}

bool pressKey(const std::string& keySpec) {
  KeySpec spec = parseKeySpec(keySpec);
  std::optional<std::uint16_t> key = mainKey(spec);
  if (!key) return false;
  return pressCombination(spec, key, kKeyPressUs);
}

bool holdKey(const std::string& keySpec, std::uint32_t holdUs) {
  KeySpec spec = parseKeySpec(keySpec);
  if (spec.keyName.empty() && !spec.modifierCodes.empty()) return pressCombination(spec, std::nullopt, holdUs);
  std::optional<std::uint16_t> key = mainKey(spec);
  if (!key) return false;
  return pressCombination(spec, key, holdUs);
}

bool typeText(const std::string& text) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return false;
  std::u16string units = text::toUtf16(text);
  // Chunks are cut by code units, not characters: a surrogate pair may straddle two events.
  for (std::size_t start = 0; start < units.size(); start += kTypeChunkUnits) {
    std::u16string_view chunk = std::u16string_view(units).substr(start, kTypeChunkUnits);
    if (!postText(source.get(), true, chunk)) return false;
    if (!postText(source.get(), false, chunk)) return false;
    platform::sleepUs(kTypeChunkPauseUs);
  }
  return true;
}

}  // namespace deskhand
