// The observe screenshot: a capture of the main display with a numbered badge at each element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deskhand/observe/element_info.h"
#include "platform/geometry.h"

namespace deskhand {

// Captures the main display and draws one badge per element over it in memory, in list order (a later
// badge covers an earlier one), then writes the picture once. An empty list leaves the plain capture.
// False on any failure; a failure after the capture still writes the plain capture.
bool generateAnnotatedScreenshot(const std::vector<ElementInfo>& elements, const std::string& outputPath);

// Loads what drawing the badges needs (the drawing libraries, fontconfig and the badge font at both
// sizes), so that a command can do it while it waits for something else; it would take longer than
// drawing all the badges. Safe to run in another thread while the command walks the tree.
void prepareAnnotation();

// A badge's square in picture coordinates (top-down) for an element whose top-left corner is at
// (x, y) relative to the display's origin, pushed inside the picture; and its label's point size.
struct BadgeGeometry {
  platform::Rect square;
  double fontSize = 0;
};
BadgeGeometry badgeGeometry(std::int64_t number, double x, double y, double displayWidth, double displayHeight);

}  // namespace deskhand
