// The Wayland module's one exported symbol (the rest of the module, libwayland and xkbcommon included,
// is hidden).
#include "platform/wayland/wayland_module.h"

namespace platform::modules {
VELMORA_MODULE_ENTRY(WaylandModule, VELMORA_WAYLAND_FUNCTIONS, velmora_wayland_module)
}  // namespace platform::modules
