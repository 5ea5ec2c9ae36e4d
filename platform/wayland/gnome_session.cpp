// What GNOME's compositor must offer us: our Shell extension, answering.
#include "platform/wayland/backend.h"
#include "platform/wayland/gnome_shell.h"

namespace platform::wayland {

std::string gnomeShortfall() { return gnome::extensionShortfall(); }

}  // namespace platform::wayland
