#include "deskhand/capture/screen_capture.h"

#include <cmath>
#include <limits>
#include <utility>

#include "common/unicode.h"
#include "platform/display.h"
#include "platform/faults.h"

namespace deskhand {
namespace {

// Truncation toward zero of a size in points; a size no bitmap can have becomes 0, which no context accepts.
int truncatedPixels(double points) {
  if (!std::isfinite(points) || points < 0 || points >= static_cast<double>(std::numeric_limits<int>::max())) return 0;
  return static_cast<int>(points);
}

}  // namespace

std::optional<PendingScreenshot> captureScreen(const std::string& path) {
  // Every command answers with the path it wrote, and a JSON answer names only valid UTF-8 exactly: a
  // path it could not name is refused before anything is written.
  if (!text::isValidUtf8(path)) return std::nullopt;
  const platform::DisplayID display = platform::mainDisplayID();
  const platform::Rect bounds = platform::displayBounds(display);
  const int width = truncatedPixels(bounds.size.width);
  const int height = truncatedPixels(bounds.size.height);

  std::optional<platform::Image> capture = platform::displayCreateImage(display);
  if (!capture) return std::nullopt;

  std::optional<platform::BitmapContext> context = platform::bitmapContextCreate(width, height);
  if (!context) return std::nullopt;
  // Device pixels scale down to one pixel per point; on a display at one pixel per point the capture's
  // pixels move into the bitmap and on into the picture without a copy.
  platform::contextSetInterpolationQuality(*context, platform::InterpolationQuality::high);
  platform::contextDrawImage(*context, std::move(*capture), platform::rectMake(0, 0, width, height));
  capture.reset();

  std::optional<platform::Image> bitmap = platform::bitmapContextCreateImage(std::move(*context));
  context.reset();
  if (!bitmap) return std::nullopt;

  std::optional<platform::PngWriter> writer = platform::pngWriterCreate(path);
  if (!writer) return std::nullopt;
  return PendingScreenshot{std::move(*writer), std::move(*bitmap)};
}

bool writeScreenshot(PendingScreenshot screenshot) {
  platform::pngWriterAddImage(screenshot.writer, std::move(screenshot.picture));
  return platform::pngWriterFinalize(screenshot.writer);
}

bool captureScreenToFile(const std::string& path) {
  std::optional<PendingScreenshot> screenshot = captureScreen(path);
  return screenshot && writeScreenshot(std::move(*screenshot));
}

bool formerFileStepFails(std::string_view operation) { return platform::operationFails(operation); }

}  // namespace deskhand
