// The programs' side of the drawing module: each drawing function opens the module on first use.
#include "deskhand/capture/module/drawing_module.h"

using namespace deskhand;
using namespace platform;
VELMORA_MODULE_FORWARDERS(modules::DrawingModule, VELMORA_DRAWING_FUNCTIONS, modules::kDrawingModuleFile,
                          velmora_drawing_module)
