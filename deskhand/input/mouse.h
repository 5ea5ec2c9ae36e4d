// Clicks with an optional hold, and the two steps that clicks and drags share: moving the pointer to
// the target and holding a button down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deskhand/input/keyboard.h"
#include "platform/events.h"
#include "platform/geometry.h"

namespace deskhand {

// Inclusive upper bound of a hold, in seconds; built once at start-up.
double maxHoldSeconds();

// Pause after moving the pointer, and the press time used when no hold is given.
inline constexpr std::uint32_t kMoveSettleUs = 25'000;
inline constexpr std::uint32_t kDefaultPressUs = 20'000;

// Posts a move event at the point when one can be created (a failure is ignored), then settles. Flags, when
// not 0, name the modifiers held around the action (--with).
void moveMouse(platform::Point point, const platform::EventSourceData* source, std::uint64_t flags = 0);

// A mouse button as events name it: its number and the event types that press, release and drag it.
struct ButtonEvents {
  std::uint32_t button;
  std::uint32_t down;
  std::uint32_t up;
  std::uint32_t dragged;
};
ButtonEvents buttonEvents(std::uint32_t button);

// Holds for holdSeconds when positive, else for the default press time.
void sleepForHold(double holdSeconds);

// A hold in seconds as a pause in microseconds, truncated (and kept within 32 bits).
std::uint32_t holdUs(double holdSeconds);

// Every click moves, settles and presses with the `with` modifiers held around it (none by default).
bool mouseClick(double x, double y, double holdSeconds, std::uint32_t button = platform::kMouseButtonLeft,
                const KeySpec& with = {});
bool doubleClick(double x, double y, const KeySpec& with = {});
bool tripleClick(double x, double y, const KeySpec& with = {});
bool rightClick(double x, double y, const KeySpec& with = {});
bool middleClick(double x, double y, const KeySpec& with = {});

// Moves the pointer: a move event, or a drag of the button that is down (left, right, middle in that order)
// so that a press left by mouse-down drags. False when no event could be made.
bool movePointer(double x, double y);

// The pointer's location in global display points; nothing when it cannot be read.
std::optional<platform::Point> pointerLocation();

// A press or release that outlives the process (mouse-down, mouse-up).
enum class PressOutcome { done, failed, alreadyDown, notDown };
// Moves to the point and presses the button, which stays down after the process ends. Nothing is posted when
// the button is down already.
PressOutcome mouseDown(double x, double y, std::uint32_t button);
// Moves (dragging) to the point and releases the button. Nothing is posted when it is not down.
PressOutcome mouseUp(double x, double y, std::uint32_t button);

// True when the token is one floating-point literal as "--hold-seconds" takes it: an optional sign,
// then decimal digits with an optional fraction and exponent, a hexadecimal significand with an
// optional binary exponent, or inf / infinity / nan in any letter case. No white space.
bool isHoldLiteral(const std::string& token);

// The value of the first "--hold-seconds" among the arguments, 0 when absent. A missing or bad value
// ends the process through exitWithError.
double parseHoldSeconds(const std::vector<std::string>& args);

// A hold in seconds given as the token, by the rules of --hold-seconds; a bad value ends the process through
// exitWithError with "<name> requires a number" or "<name> must be between 0 and 20".
double parseSeconds(const std::string& token, const std::string& name);

}  // namespace deskhand
