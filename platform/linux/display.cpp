// The main display on the session's display server.
#include "platform/display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "platform/linux/session.h"
#include "platform/wayland/backend.h"
#include "platform/x11/backend.h"

namespace platform {

DisplayID mainDisplayID() { return 1; }

Rect displayBounds(DisplayID) {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return wayland::mainDisplayBounds();
  return x11::mainDisplayBounds();
}

namespace {

// GNOME: the Shell's PNG of the main display through our extension, at the monitor's scale, decoded and
// brought to one pixel per point.
std::optional<Image> shellCapture() {
  std::optional<std::vector<std::uint8_t>> png = wayland::mainDisplayShellPng();
  if (!png) return std::nullopt;
  std::optional<DecodedBitmap> decoded = pngDecode(*png);
  png.reset();
  if (!decoded) return std::nullopt;
  const Rect bounds = wayland::mainDisplayBounds();
  const auto width = static_cast<int>(bounds.size.width), height = static_cast<int>(bounds.size.height);
  if (decoded->pixels.width == width && decoded->pixels.height == height) return std::move(decoded->pixels);
  std::optional<BitmapContext> context = bitmapContextCreate(width, height);
  if (!context) return std::nullopt;
  contextSetInterpolationQuality(*context, InterpolationQuality::high);
  contextDrawImage(*context, std::move(decoded->pixels), rectMake(0, 0, width, height));
  return bitmapContextCreateImage(std::move(*context));
}

// The compositor's capture; when there is none, a compositor that cannot capture for us (GNOME without our
// Shell extension) says why on standard error.
std::optional<Image> compositorCapture() {
  std::optional<Image> whole =
      desktop::waylandCompositor() == desktop::Compositor::gnome ? shellCapture() : wayland::captureMainDisplay();
  if (!whole) desktop::reportDisplayServerShortfall();
  return whole;
}

}  // namespace

std::optional<Image> displayCreateImage(DisplayID) {
  if (desktop::displayServer() == desktop::DisplayServer::wayland) return compositorCapture();
  return x11::captureMainDisplay();
}

std::optional<Image> displayCreateImageOfRect(DisplayID, Rect rect) {
  if (desktop::displayServer() != desktop::DisplayServer::wayland) return x11::captureMainDisplayRect(rect);
  // screencopy copies whole outputs here; the rows of the rectangle are cut out of one (a picture of the
  // output at one pixel per point).
  const Rect bounds = wayland::mainDisplayBounds();
  std::optional<Image> whole = compositorCapture();
  if (!whole) return std::nullopt;
  rect = rectStandardize(rect);
  const double left = std::max(std::floor(rect.origin.x - bounds.origin.x), 0.0);
  const double top = std::max(std::floor(rect.origin.y - bounds.origin.y), 0.0);
  const double right = std::min(std::ceil(rect.origin.x + rect.size.width - bounds.origin.x), double(whole->width));
  const double bottom = std::min(std::ceil(rect.origin.y + rect.size.height - bounds.origin.y), double(whole->height));
  if (!(right > left && bottom > top)) return std::nullopt;
  Image part;
  part.width = static_cast<int>(right - left);
  part.height = static_cast<int>(bottom - top);
  const auto x = static_cast<std::size_t>(left), y = static_cast<std::size_t>(top);
  const auto rowBytes = static_cast<std::size_t>(part.width) * 4;
  part.rgba.resize(rowBytes * static_cast<std::size_t>(part.height));
  for (std::size_t row = 0; row < static_cast<std::size_t>(part.height); ++row)
    std::memcpy(part.rgba.data() + row * rowBytes,
                whole->rgba.data() + ((y + row) * static_cast<std::size_t>(whole->width) + x) * 4, rowBytes);
  return part;
}

}  // namespace platform
