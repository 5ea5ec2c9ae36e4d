// The programs' side of the Unicode module: each ICU-backed text function opens the module on first use.
#include "platform/linux/unicode_module.h"

VELMORA_MODULE_FORWARDERS(platform::modules::UnicodeModule, VELMORA_UNICODE_FUNCTIONS,
                          platform::modules::kUnicodeModuleFile, velmora_unicode_module)
