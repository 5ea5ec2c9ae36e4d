// The programs' side of the input hub (velmora-input-hub, platform/wayland/hub): finding it on the session's
// socket, starting it when nobody answers there, and exchanging one batch for one answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/wayland/hub_protocol.h"
#include "platform/wayland/input_translation.h"

namespace platform::wayland {

// The hub's socket for this process's WAYLAND_DISPLAY (wayland-0 when unset) under XDG_RUNTIME_DIR; empty
// without a runtime directory or when the path is too long for a socket address.
std::string hubSocketPath();

// The hub's executable beside the running program: <dir of /proc/self/exe>/../lib/velmora/velmora-input-hub,
// which holds for the build tree (programs and tests in bin/) and the installed package alike.
std::string hubExecutablePath();

// A connection to the hub, started when none answers: under the start lock (a file beside the socket), the
// socket is tried again, and then the hub is started detached (its own session, stdio on /dev/null) and
// awaited until it accepts, at most kHubStartWait. Not connected on failure.
hub::UniqueFd connectToHub();

inline constexpr auto kHubStartWait = std::chrono::seconds(3);
// How long an answer may take: the hub's own wait for the compositor, and another program's batch before.
inline constexpr auto kAnswerWait = std::chrono::seconds(10);

// Sends the batch with its keymaps and waits for the answer; nothing when the connection failed (the batch may
// or may not have been delivered: only a send that failed outright is known not to have been).
struct Exchange {
  bool sent = false;
  std::optional<hub::Status> status;
  std::optional<hub::PointerState> pointer;  // what the answer says of the pointer
};
Exchange exchangeBatch(int socket, const Outgoing& out);

}  // namespace platform::wayland
