// wait-still: answers once the screen (or a region of it) has stopped changing, or at the time limit.
// Both are successes: a screen that never settles (an animation, a fast caret) is an answer about the
// screen, not a failure of the command; "settled" tells them apart.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/number_syntax.h"
#include "deskhand/capture/still_screen.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/commands.h"
#include "deskhand/cli/json_answers.h"
#include "platform/display.h"

namespace deskhand {
namespace {

// A number of the option within [0, max]; an error answer otherwise.
double boundedNumber(const Arguments& args, std::size_t at, const std::string& option, double max,
                     const std::string& maxText) {
  std::optional<double> value = at < args.size() ? numbers::parseDecimal(args[at]) : std::nullopt;
  if (!value) exitWithError(option + " requires a number");
  if (!(*value >= 0 && *value <= max)) exitWithError(option + " must be between 0 and " + maxText);
  return *value;
}

bool coversDisplay(platform::Rect region) {
  const platform::Rect bounds = platform::displayBounds(platform::mainDisplayID());
  const double left = std::max(region.origin.x, bounds.origin.x);
  const double top = std::max(region.origin.y, bounds.origin.y);
  const double right = std::min(region.origin.x + region.size.width, bounds.origin.x + bounds.size.width);
  const double bottom = std::min(region.origin.y + region.size.height, bounds.origin.y + bounds.size.height);
  return region.size.width > 0 && region.size.height > 0 && right > left && bottom > top;
}

}  // namespace

void runWaitStill(const Arguments& args, const std::string& usage) {
  StillRequest request;
  // Options in any order; a repeated one counts once more, the last value winning.
  for (std::size_t i = 0; i < args.size();) {
    const std::string& option = args[i];
    if (option == "--timeout") {
      const double seconds = boundedNumber(args, i + 1, option, static_cast<double>(kMaxStillTimeoutUs) / 1e6,
                                           std::to_string(kMaxStillTimeoutUs / 1'000'000));
      request.timeoutUs = static_cast<std::uint64_t>(std::llround(seconds * 1e6));
      i += 2;
    } else if (option == "--quiet-ms") {
      const double ms = boundedNumber(args, i + 1, option, static_cast<double>(kMaxStillTimeoutUs) / 1e3,
                                      std::to_string(kMaxStillTimeoutUs / 1'000));
      request.quietUs = static_cast<std::uint64_t>(std::llround(ms * 1e3));
      i += 2;
    } else if (option == "--region") {
      double values[4];
      for (std::size_t k = 0; k < 4; ++k) {
        std::optional<double> value = i + 1 + k < args.size() ? numbers::parseDecimal(args[i + 1 + k]) : std::nullopt;
        if (!value || !std::isfinite(*value)) exitWithError(usage);
        values[k] = *value;
      }
      request.region = platform::rectMake(values[0], values[1], values[2], values[3]);
      i += 5;
    } else {
      exitWithError(usage);
    }
  }
  if (request.quietUs > request.timeoutUs) exitWithError("--quiet-ms must not be longer than the timeout");
  if (request.region && !coversDisplay(*request.region)) exitWithError("--region covers no part of the display");

  std::optional<StillOutcome> outcome = waitForStillScreen(request);
  if (!outcome) exitWithError("Failed to capture screenshot");
  printDocument(encodeCompact(StillResponse{outcome->settled, static_cast<std::int64_t>(outcome->waitedUs / 1000),
                                            static_cast<std::int64_t>(outcome->changes)}));
}

}  // namespace deskhand
