// KWin's windows through org_kde_plasma_window_management, which KWin offers only to the executables its
// desktop entries name: every window with its title, app id, pid, frame geometry and state, and activation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/wayland/toplevel_window.h"

namespace platform::wayland {

// Bottom to top of KWin's stacking order; nothing when the interface is not offered or KWin does not answer.
// `id` is KWin's own number of the window, the same for every client. `content` and `outer` are both the
// frame geometry, the one rectangle the interface tells: a client-decorated window's (GTK) is its window
// geometry, shadows left out.
std::optional<std::vector<ToplevelWindow>> kwinWindows();

// Asks KWin to activate the window (raise and focus it); false when it is not listed or KWin does not answer.
bool kwinActivate(std::int64_t id);

}  // namespace platform::wayland
