// The programs' side of the Wayland module: the first call of the Wayland backend opens it.
#include "common/unicode.h"
#include "platform/linux/clipboard_types.h"
#include "platform/linux/keysyms.h"
#include "platform/wayland/wayland_module.h"

VELMORA_MODULE_FORWARDERS(platform::modules::WaylandModule, VELMORA_WAYLAND_FUNCTIONS,
                          platform::modules::kWaylandModuleFile, velmora_wayland_module)

namespace {

// What the module calls back in the program (cmake/module-imports.list). A program whose own code never
// calls one of them (relaypost reads no clipboard) would not link it in, and the module would then fail
// to open: these references keep every one of them in every program that can open the module.
[[gnu::used]] const void* const kWaylandModuleImports[] = {
    reinterpret_cast<const void*>(&platform::desktop::clipboardTypeNames),
    reinterpret_cast<const void*>(&platform::desktop::latin1ToUtf8),
    reinterpret_cast<const void*>(&platform::virtualKeyKeysym),
    reinterpret_cast<const void*>(&platform::codePointKeysym),
    reinterpret_cast<const void*>(&text::isValidUtf8),
    reinterpret_cast<const void*>(&text::codePointsOfChunk),
};

}  // namespace
