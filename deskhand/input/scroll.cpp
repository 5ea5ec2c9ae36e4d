#include "deskhand/input/scroll.h"

#include <cmath>

#include "common/number_syntax.h"
#include "deskhand/input/mouse.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/events.h"

namespace deskhand {
namespace {

constexpr std::uint32_t kSettleBeforeWheelUs = 50'000;
constexpr std::uint32_t kWheelStepUs = 16'000;

}  // namespace

bool scroll(const std::string& direction, std::int32_t steps, std::optional<double> atX, std::optional<double> atY,
            const KeySpec& with) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return false;
  ModifierHold held(source.get(), with);
  platform::Rect bounds = platform::displayBounds(platform::mainDisplayID());
  platform::Point target{atX ? *atX : platform::rectGetMidX(bounds), atY ? *atY : platform::rectGetMidY(bounds)};
  moveMouse(target, source.get(), with.flags);
  platform::sleepUs(kSettleBeforeWheelUs);
  // The second wheel's positive values scroll left, as the first wheel's scroll up.
  const bool horizontal = direction == "left" || direction == "right";
  const std::int32_t amount = direction == "down" || direction == "right" ? -kScrollLinesPerStep : kScrollLinesPerStep;
  // A negative count scrolls nothing, like zero.
  for (std::int32_t i = 0; i < steps; ++i) {
    std::optional<platform::Event> wheel =
        horizontal
            ? platform::eventCreateScrollWheelEvent2(source.get(), platform::kScrollEventUnitLine, 2, 0, amount, 0)
            : platform::eventCreateScrollWheelEvent2(source.get(), platform::kScrollEventUnitLine, 1, amount, 0, 0);
    if (!wheel) return false;
    if (with.flags) platform::eventSetFlags(*wheel, with.flags);
    platform::eventPost(platform::kHIDEventTap, *wheel);
    platform::sleepUs(kWheelStepUs);
  }
  return true;
}

ScrollOptions scanScrollOptions(const std::vector<std::string>& tokens) {
  ScrollOptions options;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (tokens[i] == "--at" && i + 2 < tokens.size()) {
      options.atX = numbers::parseDecimal(tokens[i + 1]);
      options.atY = numbers::parseDecimal(tokens[i + 2]);
      for (std::optional<double>* at : {&options.atX, &options.atY}) {
        if (*at && !std::isfinite(**at)) {
          options.nonFiniteCoordinate = true;
          at->reset();
        }
      }
      i += 3;
      continue;
    }
    // The first token that changes the count fixes it; later ones are ignored.
    if (options.steps == kDefaultScrollSteps)
      options.steps = numbers::parseInt32(tokens[i]).value_or(kDefaultScrollSteps);
    ++i;
  }
  return options;
}

}  // namespace deskhand
