// The client of our GNOME Shell extension (platform/wayland/gnome-extension), which serves on the session
// bus, as org.velmora.Desktop at /org/velmora/Desktop, what Mutter and the Shell keep from ordinary
// clients: the window list, activation, screen capture and the clipboard. Every call has a deadline, so
// that a frozen shell costs a command a second or a few, never a hang. docs/gnome.md has the interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/wayland/toplevel_window.h"

namespace platform::wayland::gnome {

inline constexpr const char* kExtensionUuid = "velmora-desktop@velmora.org";
// The interface version this code speaks (the extension's Version property).
inline constexpr std::uint32_t kInterfaceVersion = 1;

// Empty when the extension answers with the version this code speaks; otherwise a sentence saying what is
// wrong and how to put it right (not installed, not enabled, out of date for this Shell, another version).
// Asked once per process.
const std::string& extensionShortfall();

// Every window a user works in, bottom to top in the stacking order; nothing when the extension does not
// answer. `content` and `outer` are the frame rectangle (Mutter draws no decoration around a native
// client's frame), `buffer` the client's whole surface with its shadows.
std::optional<std::vector<ToplevelWindow>> listWindows();
// The open popups of every client, bottom to top; nothing when the extension does not answer.
std::optional<std::vector<PopupSurface>> listMenus();
// Raises and focuses the window, switching to its workspace; false when no such window or no answer.
bool activate(std::int64_t id);
// The area, in the stage's logical coordinates, as PNG at the monitor's scale.
std::optional<std::vector<std::uint8_t>> screenshot(Rect area);
// The MIME types the clipboard's owner offers; an empty list when the clipboard is empty.
std::optional<std::vector<std::string>> clipboardTypes();
// The clipboard's content as the type; nothing when it is not offered or its owner does not send it.
std::optional<std::string> clipboardContent(std::string_view mimeType);
// Makes the shell own the clipboard with this content as the one type.
bool setClipboard(std::string_view mimeType, std::string_view content);

}  // namespace platform::wayland::gnome
