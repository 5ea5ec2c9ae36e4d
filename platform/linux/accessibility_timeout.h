// How long the accessibility backend waits for an application to answer one read, and which
// applications have let a read time out: this process does not ask those again.
#pragma once

#include <cstdint>

namespace platform::atspi {

// Low enough that observe finishes in a few seconds when an application hangs.
inline constexpr int kReadTimeoutMs = 1000;

// Whether the application let a call run into the read timeout; this process does not ask it again.
bool applicationHung(std::int32_t pid);

}  // namespace platform::atspi
