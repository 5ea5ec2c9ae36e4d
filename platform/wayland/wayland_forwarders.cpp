// The programs' side of the Wayland module: the first call of the Wayland backend opens it.
#include "platform/wayland/wayland_module.h"

VELMORA_MODULE_FORWARDERS(platform::modules::WaylandModule, VELMORA_WAYLAND_FUNCTIONS,
                          platform::modules::kWaylandModuleFile, velmora_wayland_module)
