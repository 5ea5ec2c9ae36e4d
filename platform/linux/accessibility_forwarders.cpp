// The programs' side of the accessibility module: each seam function opens the module on first use.
#include "platform/linux/accessibility_module.h"

using namespace platform;
VELMORA_MODULE_FORWARDERS(modules::AccessibilityModule, VELMORA_ACCESSIBILITY_FUNCTIONS,
                          modules::kAccessibilityModuleFile, velmora_accessibility_module)
