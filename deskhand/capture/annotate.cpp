#include "deskhand/capture/annotate.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deskhand/capture/labels.h"
#include "deskhand/capture/screen_capture.h"
#include "platform/canvas.h"
#include "platform/display.h"
#include "platform/image.h"

namespace deskhand {

namespace {

constexpr double kSmallDiameter = 24;
constexpr double kLargeDiameter = 30;
constexpr double kSmallFontSize = 12;
constexpr double kLargeFontSize = 10;
// The badge sits just above and left of the element's corner, so it does not hide the element's text.
constexpr double kBadgeOffset = 2;
constexpr double kOutlineWidth = 1.5;
constexpr Rgba kBadgeFill{0.9, 0.1, 0.1, 0.95};
constexpr Rgba kWhite{1, 1, 1, 1};

// Beyond the badge's square and its label's box: half the outline, antialiasing, and glyphs reaching past
// their advance box.
constexpr double kBadgeInkMargin = 4;

void drawBadge(cairo_t* cr, const std::string& label, const BadgeGeometry& badge, platform::Size labelBox) {
  const double d = badge.square.size.width;
  const double centreX = badge.square.origin.x + d * 0.5;
  const double centreY = badge.square.origin.y + d * 0.5;
  cairo_new_path(cr);
  cairo_arc(cr, centreX, centreY, d * 0.5, 0, 2 * std::numbers::pi);
  cairo_set_source_rgba(cr, kBadgeFill.red, kBadgeFill.green, kBadgeFill.blue, kBadgeFill.alpha);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, kWhite.red, kWhite.green, kWhite.blue, kWhite.alpha);
  cairo_set_line_width(cr, kOutlineWidth);
  cairo_stroke(cr);

  drawLabel(cr, label, badge.fontSize, kWhite, badge.square.origin.x + (d - labelBox.width) * 0.5,
            badge.square.origin.y + (d - labelBox.height) * 0.5);
}

// Everything drawBadge may touch: the square and the label's box (centred on it; a long number is wider
// than the badge), with the ink margin around them.
platform::Rect badgeInkArea(const BadgeGeometry& badge, platform::Size labelBox) {
  const double d = badge.square.size.width;
  const double width = std::max(d, labelBox.width);
  const double height = std::max(d, labelBox.height);
  return platform::rectMake(badge.square.origin.x + (d - width) * 0.5 - kBadgeInkMargin,
                            badge.square.origin.y + (d - height) * 0.5 - kBadgeInkMargin, width + 2 * kBadgeInkMargin,
                            height + 2 * kBadgeInkMargin);
}

}  // namespace

void prepareAnnotation() {
  for (double size : {kSmallFontSize, kLargeFontSize}) measureLabel("0", size);
}

BadgeGeometry badgeGeometry(std::int64_t number, double x, double y, double displayWidth, double displayHeight) {
  const bool large = std::to_string(number).size() >= 3;
  const double d = large ? kLargeDiameter : kSmallDiameter;
  // The rules run in this order, so on a picture narrower or lower than a badge the right and top
  // edges win.
  double left = std::max(0.0, x - kBadgeOffset);
  if (left + d > displayWidth) left = displayWidth - d;
  double top = std::min(y - kBadgeOffset, displayHeight - d);
  top = std::max(0.0, top);
  return BadgeGeometry{platform::rectMake(left, top, d, d), large ? kLargeFontSize : kSmallFontSize};
}

namespace {

// The capture with its badges as PNG bytes; nothing when a step fails.
std::optional<std::vector<std::uint8_t>> annotatedPng(const platform::Image& capture,
                                                      const std::vector<ElementInfo>& elements, platform::Rect bounds) {
  // The capture used to be read back from its file and decoded here.
  if (formerFileStepFails("fileRead")) return std::nullopt;
  const double width = platform::rectGetWidth(bounds);
  const double height = platform::rectGetHeight(bounds);
  auto canvas = platform::canvasCreate(capture);
  if (!canvas) return std::nullopt;
  platform::canvasSetSize(*canvas, platform::Size{width, height});
  // Each badge is drawn over its own small area: a picture of a few dozen badges is mostly untouched.
  auto drawing = platform::regionDrawingCreate(*canvas);
  if (!drawing) return std::nullopt;
  for (const auto& element : elements) {
    // Coordinates are global points; the picture's origin is the display's.
    BadgeGeometry badge = badgeGeometry(element.number, element.x - platform::rectGetMinX(bounds),
                                        element.y - platform::rectGetMinY(bounds), width, height);
    const std::string label = std::to_string(element.number);
    const platform::Size box = measureLabel(label, badge.fontSize);
    if (!platform::drawInRegion(*drawing, badgeInkArea(badge, box),
                                [&](cairo_t* cr) { drawBadge(cr, label, badge, box); }))
      return std::nullopt;
  }
  return platform::canvasEncodePng(std::move(*canvas));
}

}  // namespace

bool generateAnnotatedScreenshot(const std::vector<ElementInfo>& elements, const std::string& outputPath) {
  const platform::Rect bounds = platform::displayBounds(platform::mainDisplayID());
  std::optional<PendingScreenshot> screenshot = captureScreen(outputPath);
  if (!screenshot) return false;
  if (elements.empty()) return writeScreenshot(std::move(*screenshot));

  // The plain capture used to be written here, before the badges were drawn over it.
  if (formerFileStepFails("pngFinalize")) return false;
  std::optional<std::vector<std::uint8_t>> png = annotatedPng(screenshot->picture, elements, bounds);
  if (png && platform::fileWrite(outputPath, *png)) return true;
  // A failure after the capture leaves the plain capture at the path, written whole like any picture.
  platform::pngWriteFile(outputPath, screenshot->picture);
  return false;
}

}  // namespace deskhand
