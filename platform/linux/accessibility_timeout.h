// libatspi has one method-call timeout for the whole process. Element reads run under kReadTimeoutMs and
// the hung-application watch of the accessibility backend measures calls against it, so code that wants
// a shorter limit sets it for one scope only and puts the read timeout back.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>

namespace platform::atspi {

// Low enough that observe finishes in a few seconds when an application hangs.
inline constexpr int kReadTimeoutMs = 1000;

// Sets libatspi's timeout for the life of the handle. No start-up grace: an application that does not
// answer is treated the same however recently it registered.
struct ScopedTimeout {
  explicit ScopedTimeout(int ms) { atspi_set_timeout(ms, 0); }
  ~ScopedTimeout() { atspi_set_timeout(kReadTimeoutMs, 0); }
  ScopedTimeout(const ScopedTimeout&) = delete;
  ScopedTimeout& operator=(const ScopedTimeout&) = delete;
};

// Whether the application let a call run into the read timeout; this process does not ask it again.
bool applicationHung(std::int32_t pid);

}  // namespace platform::atspi
