// Asking the application that has the keyboard focus whether it has handled the events sent so far.
#pragma once

#include <chrono>

namespace platform::x11 {

// Pings the client that owns the focused top-level window (_NET_WM_PING) and waits for its answer. A
// client answers while it works through its event queue, in order, so the answer means it has read and
// translated every key event that was delivered before the ping.
enum class PingAnswer { answered, noTaker, timedOut };
PingAnswer pingFocusedClient(std::chrono::milliseconds timeout);

}  // namespace platform::x11
