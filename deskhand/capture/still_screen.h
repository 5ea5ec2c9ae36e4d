// wait-still: polls the display (or a region of it) until its pixels stop changing for a quiet period, or
// until a time limit.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/geometry.h"

namespace deskhand {

// Bounds of the wait, in microseconds. The longest wait is the longest hold (20 s), which keeps a call
// well inside the MCP server's default bound of 30 s per command.
inline constexpr std::uint64_t kDefaultStillTimeoutUs = 10'000'000;
inline constexpr std::uint64_t kMaxStillTimeoutUs = 20'000'000;
inline constexpr std::uint64_t kDefaultQuietUs = 300'000;

struct StillRequest {
  std::uint64_t timeoutUs = kDefaultStillTimeoutUs;
  std::uint64_t quietUs = kDefaultQuietUs;
  std::optional<platform::Rect> region;  // global points; the whole main display when absent
};

struct StillOutcome {
  bool settled = false;        // false: the time limit came first
  std::uint64_t waitedUs = 0;  // from the first capture to the answer
  std::uint64_t changes = 0;   // captures that differed from the one before
};

// Time between two captures for a quiet period: a sixth of it, from 10 ms to 50 ms.
std::uint64_t stillPollIntervalUs(std::uint64_t quietUs);

// Captures at that interval and compares each capture with the one before, byte for byte. Settled once
// the pixels have stayed the same for quietUs since the capture that last saw them change (or since the
// first capture). Nothing when a capture fails.
std::optional<StillOutcome> waitForStillScreen(const StillRequest& request);

}  // namespace deskhand
