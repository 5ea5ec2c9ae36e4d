#include "deskhand/cli/action_options.h"

#include <algorithm>
#include <optional>

#include "deskhand/cli/answers.h"
#include "platform/events.h"

namespace deskhand {

const ButtonName kClickButtons[5] = {{"left", platform::kMouseButtonLeft},
                                     {"right", platform::kMouseButtonRight},
                                     {"middle", platform::kMouseButtonCenter},
                                     {"back", platform::kMouseButtonBack},
                                     {"forward", platform::kMouseButtonForward}};
const ButtonName kPressButtons[3] = {{"left", platform::kMouseButtonLeft},
                                     {"right", platform::kMouseButtonRight},
                                     {"middle", platform::kMouseButtonCenter}};

namespace {

// The first occurrence of the option is taken out of the arguments with the token after it. Nothing when
// absent; an absent value when the option is the last argument.
std::optional<std::optional<std::string>> takeOption(Arguments& args, std::string_view option) {
  auto at = std::find(args.begin(), args.end(), option);
  if (at == args.end()) return std::nullopt;
  if (at + 1 == args.end()) {
    args.erase(at);
    return std::optional<std::string>();
  }
  std::string value = *(at + 1);
  args.erase(at, at + 2);
  return std::optional<std::string>(value);
}

}  // namespace

KeySpec takeModifiers(Arguments& args) {
  std::optional<std::optional<std::string>> value = takeOption(args, "--with");
  if (!value) return {};
  std::optional<KeySpec> spec = *value ? parseModifierSpec(**value) : std::nullopt;
  if (!spec) exitWithError("--with requires modifier keys (cmd, shift, alt, ctrl, fn)");
  return *spec;
}

std::uint32_t takeButton(Arguments& args, std::span<const ButtonName> names) {
  std::optional<std::optional<std::string>> value = takeOption(args, "--button");
  if (!value) return platform::kMouseButtonLeft;
  if (*value) {
    for (const ButtonName& name : names)
      if (name.name == **value) return name.button;
  }
  std::string message = "--button must be ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) message += i + 1 == names.size() ? " or " : ", ";
    message += names[i].name;
  }
  exitWithError(message);
}

std::string buttonName(std::span<const ButtonName> names, std::uint32_t button) {
  for (const ButtonName& name : names)
    if (name.button == button) return std::string(name.name);
  return "button " + std::to_string(button);
}

}  // namespace deskhand
