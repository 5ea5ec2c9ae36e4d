// What GNOME's compositor must offer us.
#include "platform/wayland/backend.h"

namespace platform::wayland {

std::string gnomeShortfall() { return "GNOME's compositor is not supported by this build"; }

}  // namespace platform::wayland
