#include "deskhand/input/mouse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "common/number_syntax.h"
#include "deskhand/cli/answers.h"
#include "platform/clock.h"

namespace deskhand {
namespace {

constexpr const char* kHoldOption = "--hold-seconds";
constexpr const char* kHoldNeedsNumber = "--hold-seconds requires a number";

// Creates a mouse event from the source and posts it; false when it could not be created.
bool postMouse(const platform::EventSourceData* source, std::uint32_t type, platform::Point point, std::uint32_t button,
               std::optional<std::int64_t> clickState = std::nullopt, std::uint64_t flags = 0,
               bool keepPressed = false) {
  std::optional<platform::Event> event = platform::eventCreateMouseEvent(source, type, point, button);
  if (!event) return false;
  if (clickState) platform::eventSetIntegerValueField(*event, platform::kMouseEventClickState, *clickState);
  if (flags) platform::eventSetFlags(*event, flags);
  if (keepPressed) platform::eventSetKeepPressed(*event);
  platform::eventPost(platform::kHIDEventTap, *event);
  return true;
}

// Clicks of the left button: down/up pairs with click states 1, 2, ... at the double-click pace.
bool multiClick(double x, double y, int clicks, const KeySpec& with) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return false;
  ModifierHold held(source.get(), with);
  platform::Point at{x, y};
  moveMouse(at, source.get(), with.flags);
  for (std::int64_t count = 1; count <= clicks; ++count) {
    if (!postMouse(source.get(), platform::kEventLeftMouseDown, at, platform::kMouseButtonLeft, count, with.flags))
      return false;
    platform::sleepUs(20'000);
    if (!postMouse(source.get(), platform::kEventLeftMouseUp, at, platform::kMouseButtonLeft, count, with.flags))
      return false;
    platform::sleepUs(30'000);
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Digits (by the given class) with at most one '.', at least one digit in all; moves `at` past them.
bool scanSignificand(std::string_view s, std::size_t& at, bool (*digit)(char)) {
  std::size_t digits = 0;
  while (at < s.size() && digit(s[at])) ++at, ++digits;
  if (at < s.size() && s[at] == '.') {
    ++at;
    while (at < s.size() && digit(s[at])) ++at, ++digits;
  }
  return digits > 0;
}

// An exponent marker, an optional sign and at least one decimal digit; moves `at` past it.
bool scanExponent(std::string_view s, std::size_t& at) {
  ++at;  // the marker
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  std::size_t start = at;
  while (at < s.size() && isDigit(s[at])) ++at;
  return at > start;
}

}  // namespace

double maxHoldSeconds() {
  static const double bound = 20.0;
  return bound;
}

std::uint32_t holdUs(double holdSeconds) {
  double us = holdSeconds * 1'000'000.0;
  // Holds are bounded long before this; the clamp only keeps the conversion defined.
  if (!(us > 0)) return 0;
  if (us >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(us);
}

void moveMouse(platform::Point point, const platform::EventSourceData* source, std::uint64_t flags) {
  postMouse(source, platform::kEventMouseMoved, point, platform::kMouseButtonLeft, std::nullopt, flags);
  platform::sleepUs(kMoveSettleUs);
}

ButtonEvents buttonEvents(std::uint32_t button) {
  if (button == platform::kMouseButtonLeft)
    return {button, platform::kEventLeftMouseDown, platform::kEventLeftMouseUp, platform::kEventLeftMouseDragged};
  if (button == platform::kMouseButtonRight)
    return {button, platform::kEventRightMouseDown, platform::kEventRightMouseUp, platform::kEventRightMouseDragged};
  return {button, platform::kEventOtherMouseDown, platform::kEventOtherMouseUp, platform::kEventOtherMouseDragged};
}

void sleepForHold(double holdSeconds) { platform::sleepUs(holdSeconds > 0 ? holdUs(holdSeconds) : kDefaultPressUs); }

bool mouseClick(double x, double y, double holdSeconds, std::uint32_t button, const KeySpec& with) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return false;
  ModifierHold held(source.get(), with);
  const ButtonEvents events = buttonEvents(button);
  platform::Point at{x, y};
  moveMouse(at, source.get(), with.flags);
  if (!postMouse(source.get(), events.down, at, button, std::nullopt, with.flags)) return false;
  sleepForHold(holdSeconds);
  // A failed release leaves the press posted on its own; nothing can take it back.
  return postMouse(source.get(), events.up, at, button, std::nullopt, with.flags);
}

bool doubleClick(double x, double y, const KeySpec& with) { return multiClick(x, y, 2, with); }

bool tripleClick(double x, double y, const KeySpec& with) { return multiClick(x, y, 3, with); }

bool rightClick(double x, double y, const KeySpec& with) {
  // No hold option and no click state; the press lasts the default time.
  return mouseClick(x, y, 0, platform::kMouseButtonRight, with);
}

bool middleClick(double x, double y, const KeySpec& with) {
  return mouseClick(x, y, 0, platform::kMouseButtonCenter, with);
}

bool movePointer(double x, double y) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return false;
  std::uint32_t type = platform::kEventMouseMoved;
  std::uint32_t button = platform::kMouseButtonLeft;
  for (std::uint32_t held : {platform::kMouseButtonLeft, platform::kMouseButtonRight, platform::kMouseButtonCenter}) {
    if (platform::eventSourceButtonState(platform::kEventSourceStateHIDSystemState, held)) {
      type = buttonEvents(held).dragged;
      button = held;
      break;
    }
  }
  if (!postMouse(source.get(), type, {x, y}, button)) return false;
  platform::sleepUs(kMoveSettleUs);
  return true;
}

std::optional<platform::Point> pointerLocation() {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  std::optional<platform::Event> event = platform::eventCreate(source.get());
  if (!event) return std::nullopt;
  return event->location;
}

PressOutcome mouseDown(double x, double y, std::uint32_t button) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return PressOutcome::failed;
  if (platform::eventSourceButtonState(platform::kEventSourceStateHIDSystemState, button))
    return PressOutcome::alreadyDown;
  platform::Point at{x, y};
  moveMouse(at, source.get());
  const bool pressed =
      postMouse(source.get(), buttonEvents(button).down, at, button, std::nullopt, 0, /*keepPressed=*/true);
  return pressed ? PressOutcome::done : PressOutcome::failed;
}

PressOutcome mouseUp(double x, double y, std::uint32_t button) {
  platform::EventSource source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  if (!source) return PressOutcome::failed;
  if (!platform::eventSourceButtonState(platform::kEventSourceStateHIDSystemState, button))
    return PressOutcome::notDown;
  const ButtonEvents events = buttonEvents(button);
  platform::Point at{x, y};
  // The button is down: getting there is a drag. A lost one never stops the release.
  postMouse(source.get(), events.dragged, at, button);
  platform::sleepUs(kMoveSettleUs);
  return postMouse(source.get(), events.up, at, button) ? PressOutcome::done : PressOutcome::failed;
}

bool isHoldLiteral(const std::string& token) {
  std::string_view s = token;
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  std::string_view rest = s.substr(at);
  if (equalsIgnoringCase(rest, "inf") || equalsIgnoringCase(rest, "infinity") || equalsIgnoringCase(rest, "nan"))
    return true;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    at += 2;
    if (!scanSignificand(s, at, isHexDigit)) return false;
    if (at < s.size() && (s[at] == 'p' || s[at] == 'P') && !scanExponent(s, at)) return false;
    return at == s.size();
  }
  if (!scanSignificand(s, at, isDigit)) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E') && !scanExponent(s, at)) return false;
  return at == s.size();
}

double parseHoldSeconds(const std::vector<std::string>& args) {
  auto option = std::find(args.begin(), args.end(), kHoldOption);
  if (option == args.end()) return 0;
  if (option + 1 == args.end()) exitWithError(kHoldNeedsNumber);
  return parseSeconds(*(option + 1), kHoldOption);
}

double parseSeconds(const std::string& token, const std::string& name) {
  std::optional<double> value = isHoldLiteral(token) ? numbers::parseDecimal(token) : std::nullopt;
  if (!value) exitWithError(name + " requires a number");
  double seconds = *value;
  if (std::isnan(seconds) || seconds < 0 || seconds > maxHoldSeconds())
    exitWithError(name + " must be between 0 and " + std::to_string(static_cast<long long>(maxHoldSeconds())));
  return seconds;
}

}  // namespace deskhand
