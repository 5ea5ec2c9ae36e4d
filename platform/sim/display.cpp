// The simulated main display: its bounds from the world and a capture of what it shows at the virtual
// time of the call: its fill colour or picture, or the frame of that time, with blinking rectangles.
#include "platform/display.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/world.h"

namespace platform {

namespace {
constexpr DisplayID kMainDisplay = 1;

// A rectangle of device pixels of the capture.
struct PixelArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

int captureWidth(const sim::World& world) {
  return static_cast<int>(std::trunc(world.bounds.size.width * world.scale));
}
int captureHeight(const sim::World& world) {
  return static_cast<int>(std::trunc(world.bounds.size.height * world.scale));
}

// The device pixels a rectangle in global points touches, cut at the capture's edges.
PixelArea pixelsOf(const sim::World& world, Rect rect) {
  rect = rectStandardize(rect);
  auto edge = [&](double points, double origin, int limit, bool far) {
    double pixels = (points - origin) * world.scale;
    pixels = far ? std::ceil(pixels) : std::floor(pixels);
    if (!(pixels > 0)) return 0;  // also NaN
    return pixels >= limit ? limit : static_cast<int>(pixels);
  };
  const int width = captureWidth(world), height = captureHeight(world);
  const int x0 = edge(rect.origin.x, world.bounds.origin.x, width, false);
  const int y0 = edge(rect.origin.y, world.bounds.origin.y, height, false);
  const int x1 = edge(rect.origin.x + rect.size.width, world.bounds.origin.x, width, true);
  const int y1 = edge(rect.origin.y + rect.size.height, world.bounds.origin.y, height, true);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void paint(Image& image, const PixelArea& area, const PixelArea& painted, const std::array<std::uint8_t, 3>& colour) {
  const int x0 = std::max(area.x, painted.x), x1 = std::min(area.x + area.width, painted.x + painted.width);
  const int y0 = std::max(area.y, painted.y), y1 = std::min(area.y + area.height, painted.y + painted.height);
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* row = image.rgba.data() + (static_cast<std::size_t>(y - area.y) * image.width + (x0 - area.x)) * 4;
    for (int x = x0; x < x1; ++x, row += 4) {
      row[0] = colour[0];
      row[1] = colour[1];
      row[2] = colour[2];
      row[3] = 255;
    }
  }
}

// What the display shows inside the area now. Only the area is drawn, so a small region costs little.
Image render(const sim::World& world, std::uint64_t now, const PixelArea& area) {
  const sim::DisplayFrame* frame = nullptr;
  for (const sim::DisplayFrame& candidate : world.frames)
    if (candidate.atUs <= now) frame = &candidate;
  const Image* picture = world.picture ? &*world.picture : nullptr;
  std::array<std::uint8_t, 3> fill = world.fill;
  if (frame && (frame->picture || frame->fill)) {
    picture = frame->picture ? &*frame->picture : nullptr;
    if (frame->fill) fill = *frame->fill;
  }

  Image image;
  image.width = area.width;
  image.height = area.height;
  image.rgba.resize(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4);
  if (picture) {
    for (int y = 0; y < area.height; ++y) {
      const std::size_t from = (static_cast<std::size_t>(area.y + y) * picture->width + area.x) * 4;
      std::copy_n(picture->rgba.data() + from, static_cast<std::size_t>(area.width) * 4,
                  image.rgba.data() + static_cast<std::size_t>(y) * area.width * 4);
    }
  } else {
    paint(image, area, area, fill);
  }
  if (frame)
    for (const sim::PaintedRect& painted : frame->rects)
      paint(image, area, pixelsOf(world, painted.rect), painted.fill);
  for (const sim::Blink& blink : world.blinks)
    if ((now / blink.everyUs) % 2 == 0) paint(image, area, pixelsOf(world, blink.area.rect), blink.area.fill);
  return image;
}

}  // namespace

DisplayID mainDisplayID() {
  sim::world();
  return kMainDisplay;
}

Rect displayBounds(DisplayID display) {
  const sim::World& world = sim::world();
  if (display != kMainDisplay) return {};
  return world.bounds;
}

std::optional<Image> displayCreateImage(DisplayID display) {
  const sim::World& world = sim::world();
  if (sim::fails("capture")) return std::nullopt;
  if (display != kMainDisplay) return std::nullopt;
  const PixelArea whole{0, 0, captureWidth(world), captureHeight(world)};
  if (whole.width <= 0 || whole.height <= 0) return std::nullopt;
  return render(world, sim::runState().now, whole);
}

std::optional<Image> displayCreateImageOfRect(DisplayID display, Rect rect) {
  const sim::World& world = sim::world();
  if (sim::fails("capture")) return std::nullopt;
  if (display != kMainDisplay) return std::nullopt;
  const PixelArea area = pixelsOf(world, rect);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return render(world, sim::runState().now, area);
}

}  // namespace platform
