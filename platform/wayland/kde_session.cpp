// What KDE's compositor must offer us.
#include "platform/wayland/backend.h"

namespace platform::wayland {

std::string kdeShortfall() { return "KDE's compositor is not supported by this build"; }

}  // namespace platform::wayland
