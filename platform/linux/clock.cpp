// A real sleep of the calling thread; a signal that interrupts it does not shorten it.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

void sleepUs(std::uint32_t durationUs) {
  timespec remaining{static_cast<time_t>(durationUs / 1000000), static_cast<long>(durationUs % 1000000) * 1000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
