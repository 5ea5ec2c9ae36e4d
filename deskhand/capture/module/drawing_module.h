// The drawing module (libvelmora-drawing.so) of the Linux deskhand: cairo and pango, that is the canvases
// and the badges, grid and labels drawn on a capture. A plain screenshot and the input commands never
// load it. One line per function that the program calls into it. The loading itself is the platform's
// (platform/linux/module.h); what is loaded is deskhand's drawing, so the list lives here with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deskhand/capture/annotate.h"
#include "deskhand/capture/grid.h"
#include "platform/canvas.h"
#include "platform/linux/module.h"

// clang-format off
#define VELMORA_DRAWING_FUNCTIONS(X)                                                                                  \
  X(bool, deskhand, generateAnnotatedScreenshot,                                                                      \
    (const std::vector<deskhand::ElementInfo>& elements, const std::string& outputPath), (elements, outputPath))      \
  X(void, deskhand, prepareAnnotation, (), ())                                                                        \
  X(std::optional<platform::Image>, deskhand, cropScreenshot,                                                         \
    (const platform::Image& picture, platform::Rect region), (picture, region))                                       \
  X(std::optional<std::vector<std::uint8_t>>, deskhand, drawGridOverlay,                                              \
    (const platform::Image& picture, std::int64_t gridSize), (picture, gridSize))                                     \
  X(deskhand::GridRequest, deskhand, scanGridArguments, (const std::vector<std::string>& tokens), (tokens))           \
  X(void, platform, drawImageScaled,                                                                                  \
    (platform::Image& target, const platform::Image& image, platform::Rect dest,                                      \
     platform::InterpolationQuality quality), (target, image, dest, quality))
// clang-format on

namespace platform::modules {
VELMORA_MODULE_TABLE(DrawingModule, VELMORA_DRAWING_FUNCTIONS)
inline constexpr const char* kDrawingModuleFile = "libvelmora-drawing.so";
}  // namespace platform::modules
