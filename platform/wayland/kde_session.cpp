// What KDE's compositor must offer us: its window management, which KWin gives only to executables that an
// installed desktop entry names. The entries grant fake input to the input hub and the screenshot service to
// deskhand the same way, so the window list standing in for them tells whether they are installed.
#include <unistd.h>

#include <climits>

#include "platform/wayland/backend.h"
#include "platform/wayland/connection.h"

namespace platform::wayland {

std::string kdeShortfall() {
  const Globals* g = globals();
  if (!g) return "no Wayland compositor answered on WAYLAND_DISPLAY";
  if (g->kdeWindowManagement) return {};
  char buffer[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  const std::string exe = size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : "this program";
  return "KWin offers org_kde_plasma_window_management only to programs that a desktop entry names, and none "
         "names " +
         exe +
         ": install velmora's desktop entries with this path in Exec (share/applications), run kbuildsycoca5, "
         "then log in again, since KWin remembers a refusal for each executable path";
}

}  // namespace platform::wayland
