// The accessibility module's one exported symbol (the rest of the module is hidden).
#include "platform/linux/accessibility_module.h"

namespace platform::modules {
VELMORA_MODULE_ENTRY(AccessibilityModule, VELMORA_ACCESSIBILITY_FUNCTIONS, velmora_accessibility_module)
}  // namespace platform::modules
