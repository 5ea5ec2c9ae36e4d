// Display services: the main display's rectangle and a capture of its contents.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/geometry.h"
#include "platform/image.h"

namespace platform {

using DisplayID = std::uint32_t;

DisplayID mainDisplayID();

// The display's rectangle in global points. On Linux one point is one pixel.
Rect displayBounds(DisplayID display);

// The display's current contents at device resolution (scale x points), RGBA; nothing on failure.
std::optional<Image> displayCreateImage(DisplayID display);

// The part of that capture inside the rectangle (global points, clipped to the display), for comparing
// one moment with the next; nothing on failure or when no pixel is left. Backends that can read a part
// of the screen read only that part.
std::optional<Image> displayCreateImageOfRect(DisplayID display, Rect rect);

}  // namespace platform
