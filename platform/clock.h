// Sleeping the calling thread.
#pragma once

#include <cstdint>

namespace platform {

void sleepUs(std::uint32_t durationUs);

}  // namespace platform
