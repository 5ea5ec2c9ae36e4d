// A real sleep of the calling thread; a signal that interrupts it does not shorten it. The clock is
// CLOCK_MONOTONIC, which wall-clock changes do not move.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

void sleepUs(std::uint32_t durationUs) {
  timespec remaining{static_cast<time_t>(durationUs / 1000000), static_cast<long>(durationUs % 1000000) * 1000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::uint64_t monotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace platform
