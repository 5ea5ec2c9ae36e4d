// The drawing module's one exported symbol (the rest of the module is hidden).
#include "deskhand/capture/module/drawing_module.h"

namespace platform::modules {
VELMORA_MODULE_ENTRY(DrawingModule, VELMORA_DRAWING_FUNCTIONS, velmora_drawing_module)
}  // namespace platform::modules
