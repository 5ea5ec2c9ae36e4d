#include "deskhand/capture/still_screen.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/image.h"

namespace deskhand {
namespace {

std::optional<platform::Image> captureOnce(const StillRequest& request) {
  const platform::DisplayID display = platform::mainDisplayID();
  if (request.region) return platform::displayCreateImageOfRect(display, *request.region);
  return platform::displayCreateImage(display);
}

bool samePixels(const platform::Image& a, const platform::Image& b) {
  return a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size() &&
         std::memcmp(a.rgba.data(), b.rgba.data(), a.rgba.size()) == 0;
}

}  // namespace

std::uint64_t stillPollIntervalUs(std::uint64_t quietUs) {
  // A settle is seen at most one interval after the quiet period ends, and a flicker that comes and goes
  // between two captures is missed, so the interval is a small part of the quiet period. Above 50 ms the
  // answer would come late for nothing; below 10 ms a whole-screen capture (a few ms) would keep a core
  // busy.
  return std::clamp<std::uint64_t>(quietUs / 6, 10'000, 50'000);
}

std::optional<StillOutcome> waitForStillScreen(const StillRequest& request) {
  const std::uint64_t interval = stillPollIntervalUs(request.quietUs);
  const std::uint64_t start = platform::monotonicUs();
  std::optional<platform::Image> previous = captureOnce(request);
  if (!previous) return std::nullopt;
  // The moment of the capture that last saw a change; the first capture counts as one.
  std::uint64_t lastChange = start;
  StillOutcome outcome;
  for (;;) {
    const std::uint64_t now = platform::monotonicUs();
    outcome.waitedUs = now - start;
    if (now - lastChange >= request.quietUs) {
      outcome.settled = true;
      return outcome;
    }
    if (outcome.waitedUs >= request.timeoutUs) return outcome;
    // Sleep to the next capture, but not past the end of the quiet period or the time limit, so that the
    // answer comes when it is due.
    const std::uint64_t untilQuiet = lastChange + request.quietUs - now;
    const std::uint64_t untilTimeout = request.timeoutUs - outcome.waitedUs;
    platform::sleepUs(static_cast<std::uint32_t>(std::min({interval, untilQuiet, untilTimeout})));
    const std::uint64_t capturedAt = platform::monotonicUs();
    std::optional<platform::Image> current = captureOnce(request);
    if (!current) return std::nullopt;
    if (!samePixels(*previous, *current)) {
      lastChange = capturedAt;
      ++outcome.changes;
      previous = std::move(current);
    }
  }
}

}  // namespace deskhand
