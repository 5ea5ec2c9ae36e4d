// Which display server this process's session runs, decided once from the environment it was started
// in: Wayland when WAYLAND_DISPLAY names a compositor socket that accepts us, X11 when DISPLAY is set
// (also when a stale WAYLAND_DISPLAY names nothing), otherwise none. The Linux seam dispatches on it.
#pragma once

#include <string>

namespace platform::desktop {

enum class DisplayServer { none, x11, wayland };

DisplayServer displayServer();

// On Wayland, which family of compositor serves the session (they differ in every service but AT-SPI):
// the wlroots family, GNOME's Mutter or KDE's KWin; `none` off Wayland.
enum class Compositor { none, wlroots, gnome, kde };
Compositor waylandCompositor();

// Why the session's display server cannot serve us: empty when it can. On Wayland it names the protocol
// the compositor lacks (on GNOME, what keeps our Shell extension from answering); on X11 it names the
// missing extension.
std::string displayServerShortfall();

// Writes the shortfall on standard error ("velmora: ..."), once per process, where a person reading the
// program's errors finds it; the answer on standard output stays the command's own. True when there is one.
bool reportDisplayServerShortfall();

}  // namespace platform::desktop
