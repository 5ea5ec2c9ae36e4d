// The Unicode module's one exported symbol (the rest of the module, ICU included, is hidden).
#include "platform/linux/unicode_module.h"

namespace platform::modules {
VELMORA_MODULE_ENTRY(UnicodeModule, VELMORA_UNICODE_FUNCTIONS, velmora_unicode_module)
}  // namespace platform::modules
