#include "relaypost/keys.h"

#include <iterator>
#include <string>

#include "common/unicode.h"
#include "platform/events.h"

namespace relaypost {

namespace {

// Key values the browser spells like the code of their key ("Enter" is both); their codes come from
// kBrowserCodeToKeyCode.
constexpr const char* kNamedKeyValues[] = {
    "Enter",     "Tab",        "Backspace", "Delete", "Escape", "ArrowUp",  "ArrowDown",
    "ArrowLeft", "ArrowRight", "Home",      "End",    "PageUp", "PageDown",
};

}  // namespace

const KeyTable kBrowserCodeToKeyCode = [] {
  KeyTable table = {
      // Letters
      {"KeyA", platform::kKeyA},
      {"KeyS", platform::kKeyS},
      {"KeyD", platform::kKeyD},
      {"KeyF", platform::kKeyF},
      {"KeyH", platform::kKeyH},
      {"KeyG", platform::kKeyG},
      {"KeyZ", platform::kKeyZ},
      {"KeyX", platform::kKeyX},
      {"KeyC", platform::kKeyC},
      {"KeyV", platform::kKeyV},
      {"KeyB", platform::kKeyB},
      {"KeyQ", platform::kKeyQ},
      {"KeyW", platform::kKeyW},
      {"KeyE", platform::kKeyE},
      {"KeyR", platform::kKeyR},
      {"KeyY", platform::kKeyY},
      {"KeyT", platform::kKeyT},
      {"KeyU", platform::kKeyU},
      {"KeyI", platform::kKeyI},
      {"KeyP", platform::kKeyP},
      {"KeyL", platform::kKeyL},
      {"KeyJ", platform::kKeyJ},
      {"KeyK", platform::kKeyK},
      {"KeyN", platform::kKeyN},
      {"KeyM", platform::kKeyM},
      {"KeyO", platform::kKeyO},
      // Digits
      {"Digit1", platform::kKey1},
      {"Digit2", platform::kKey2},
      {"Digit3", platform::kKey3},
      {"Digit4", platform::kKey4},
      {"Digit5", platform::kKey5},
      {"Digit6", platform::kKey6},
      {"Digit7", platform::kKey7},
      {"Digit8", platform::kKey8},
      {"Digit9", platform::kKey9},
      {"Digit0", platform::kKey0},
      // Punctuation
      {"Minus", platform::kKeyMinus},
      {"Equal", platform::kKeyEqual},
      {"BracketLeft", platform::kKeyLeftBracket},
      {"BracketRight", platform::kKeyRightBracket},
      {"Semicolon", platform::kKeySemicolon},
      {"Quote", platform::kKeyQuote},
      {"Backquote", platform::kKeyGrave},
      {"Comma", platform::kKeyComma},
      {"Period", platform::kKeyPeriod},
      {"Slash", platform::kKeySlash},
      {"Backslash", platform::kKeyBackslash},
      // Editing and navigation; "Delete" is forward delete, "Backspace" the key left of it.
      {"Enter", platform::kKeyReturn},
      {"Tab", platform::kKeyTab},
      {"Space", platform::kKeySpace},
      {"Backspace", platform::kKeyBackspace},
      {"Delete", platform::kKeyForwardDelete},
      {"Escape", platform::kKeyEscape},
      {"ArrowUp", platform::kKeyUp},
      {"ArrowDown", platform::kKeyDown},
      {"ArrowLeft", platform::kKeyLeft},
      {"ArrowRight", platform::kKeyRight},
      {"Home", platform::kKeyHome},
      {"End", platform::kKeyEnd},
      {"PageUp", platform::kKeyPageUp},
      {"PageDown", platform::kKeyPageDown},
      // Modifier keys
      {"MetaLeft", platform::kKeyCommand},
      {"MetaRight", platform::kKeyRightCommand},
      {"ShiftLeft", platform::kKeyShift},
      {"ShiftRight", platform::kKeyRightShift},
      {"AltLeft", platform::kKeyAlt},
      {"AltRight", platform::kKeyRightAlt},
      {"ControlLeft", platform::kKeyControl},
      {"ControlRight", platform::kKeyRightControl},
      {"CapsLock", platform::kKeyCapsLock},
      {"Fn", platform::kKeyFn},
      // Keypad
      {"Numpad0", platform::kKeypad0},
      {"Numpad1", platform::kKeypad1},
      {"Numpad2", platform::kKeypad2},
      {"Numpad3", platform::kKeypad3},
      {"Numpad4", platform::kKeypad4},
      {"Numpad5", platform::kKeypad5},
      {"Numpad6", platform::kKeypad6},
      {"Numpad7", platform::kKeypad7},
      {"Numpad8", platform::kKeypad8},
      {"Numpad9", platform::kKeypad9},
      {"NumpadDecimal", platform::kKeypadDecimal},
      {"NumpadMultiply", platform::kKeypadMultiply},
      {"NumpadAdd", platform::kKeypadAdd},
      {"NumpadSubtract", platform::kKeypadSubtract},
      {"NumpadDivide", platform::kKeypadDivide},
      {"NumpadEnter", platform::kKeypadEnter},
      {"NumpadEqual", platform::kKeypadEqual},
      {"NumLock", platform::kKeyNumLock},
  };
  // Function keys: "F1" .. "F20"
  for (std::size_t i = 0; i < std::size(platform::kFunctionKeys); ++i)
    table.emplace("F" + std::to_string(i + 1), platform::kFunctionKeys[i]);
  return table;
}();

// Built after kBrowserCodeToKeyCode, which it reads: both are defined in this file, in this order.
const KeyTable kKeyValueFallback = [] {
  // Letters (lower case only), digits and punctuation: the character the key types.
  KeyTable table;
  for (const platform::CharacterKey& key : platform::kCharacterKeys)
    table.emplace(std::string(1, key.character), key.code);
  for (const char* value : kNamedKeyValues) table.emplace(value, kBrowserCodeToKeyCode.at(value));
  table.emplace(" ", platform::kKeySpace);
  return table;
}();

std::optional<std::uint16_t> resolveKeyCode(const InputEvent& event) {
  if (event.code) {
    if (auto it = kBrowserCodeToKeyCode.find(*event.code); it != kBrowserCodeToKeyCode.end()) return it->second;
  }
  if (!event.key) return std::nullopt;
  if (auto it = kKeyValueFallback.find(*event.key); it != kKeyValueFallback.end()) return it->second;
  if (text::isSingleGrapheme(*event.key)) {
    if (auto it = kKeyValueFallback.find(text::toLowerFull(*event.key)); it != kKeyValueFallback.end())
      return it->second;
  }
  return std::nullopt;
}

std::uint64_t buildFlags(const std::optional<Modifiers>& modifiers) {
  if (!modifiers) return 0;
  std::uint64_t flags = 0;
  if (modifiers->cmd.value_or(false)) flags |= platform::kEventFlagMaskCommand;
  if (modifiers->ctrl.value_or(false)) flags |= platform::kEventFlagMaskControl;
  if (modifiers->alt.value_or(false)) flags |= platform::kEventFlagMaskAlternate;
  if (modifiers->shift.value_or(false)) flags |= platform::kEventFlagMaskShift;
  return flags;
}

namespace {

void postKey(const RelayState& state, const InputEvent& event, bool keyDown) {
  auto code = resolveKeyCode(event);
  if (!code) return;
  auto keyEvent = platform::eventCreateKeyboardEvent(state.eventSource.get(), *code, keyDown);
  if (!keyEvent) return;
  // Set even when 0, so the event never inherits flags from the source's state.
  platform::eventSetFlags(*keyEvent, buildFlags(event.modifiers));
  platform::eventPost(platform::kHIDEventTap, *keyEvent);
}

}  // namespace

void handleKeyDown(const RelayState& state, const InputEvent& event) { postKey(state, event, true); }
void handleKeyUp(const RelayState& state, const InputEvent& event) { postKey(state, event, false); }

}  // namespace relaypost
