// Sleeping the calling thread, and the time that sleeps move.
#pragma once

#include <cstdint>

namespace platform {

void sleepUs(std::uint32_t durationUs);

// Microseconds on a clock that only moves forward (from an arbitrary start), for measuring waits.
std::uint64_t monotonicUs();

}  // namespace platform
