// sway's IPC (sway-ipc(7)): the toplevel windows with their process, place and focus, which no Wayland
// protocol gives a client, and focusing one of them. Compositor-specific: other wlroots compositors have
// no such socket, and every function here then answers nothing or false.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/wayland/toplevel_window.h"

namespace platform::wayland {

// Every toplevel in the tree (tiled, floating, fullscreen, scratchpad), in tree order; nothing when sway's
// IPC socket (SWAYSOCK, else the sway-ipc.<uid>.<pid>.sock in XDG_RUNTIME_DIR of the compositor serving
// WAYLAND_DISPLAY) cannot be reached or does not answer.
std::optional<std::vector<ToplevelWindow>> toplevelWindows();

// Focuses the container (RUN_COMMAND "[con_id=N] focus"); false when sway refuses or cannot be reached.
bool focusWindow(std::int64_t id);

// The parsing alone: a GET_TREE reply to its toplevels. Whatever is missing or of the wrong type in the
// tree reads as zero or empty.
std::vector<ToplevelWindow> windowsFromTree(const nlohmann::json& tree);

// --- the wire, apart so that it can be tested against a fake server
inline constexpr std::uint32_t kSwayRunCommand = 0;
inline constexpr std::uint32_t kSwayGetTree = 4;
// A tree with thousands of windows is a few MiB; a longer reply means a broken stream.
inline constexpr std::size_t kSwayMaxReply = std::size_t{64} << 20;
inline constexpr std::chrono::milliseconds kSwayTimeout{1000};

// The socket the functions above talk to; empty when there is none.
std::string swaySocketPath();

// Sends one message on a connected stream socket and reads its reply: the payload, or nothing when the
// message cannot be sent or the reply is not complete within `timeout` (each of the two counted apart),
// is framed wrongly, is of another type, or is longer than maxReply.
std::optional<std::string> swayExchange(int fd, std::uint32_t type, std::string_view payload,
                                        std::chrono::milliseconds timeout = kSwayTimeout,
                                        std::size_t maxReply = kSwayMaxReply);

}  // namespace platform::wayland
