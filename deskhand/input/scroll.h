// Scrolling by lines over a point, by default the centre of the main display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deskhand/input/keyboard.h"

namespace deskhand {

inline constexpr std::int32_t kDefaultScrollSteps = 3;
inline constexpr std::int32_t kScrollLinesPerStep = 3;

// Posts `steps` wheel events of 3 lines (or columns), down only for the exact direction "down", left and right
// on the second wheel for the exact words "left" and "right", else up. A coordinate not given is the main
// display's centre on that axis. A negative count posts nothing. The `with` modifiers are held around it.
bool scroll(const std::string& direction, std::int32_t steps = kDefaultScrollSteps,
            std::optional<double> atX = std::nullopt, std::optional<double> atY = std::nullopt,
            const KeySpec& with = {});

// The options of the scroll command that follow the direction.
struct ScrollOptions {
  std::int32_t steps = kDefaultScrollSteps;
  std::optional<double> atX;
  std::optional<double> atY;
  bool nonFiniteCoordinate = false;  // --at was given nan or an infinite value
};

// Scans "--at x y" and the step count among the tokens after the direction. A position that is not
// finite is not kept and is reported in the options.
ScrollOptions scanScrollOptions(const std::vector<std::string>& tokens);

}  // namespace deskhand
