// Canvases through cairo: a picture's pixels in a cairo surface while badges or a grid are drawn over it,
// and the scaled draws the bitmap code leaves to cairo's filters.
#include "platform/canvas.h"

#include <cairo.h>

#include <cmath>
#include <cstddef>

#include "platform/faults.h"

namespace platform {
namespace {

// cairo's ARGB32 is a native-endian 32-bit word; ours is bytes R, G, B, A. Both premultiplied.
inline std::uint32_t toCairoPixel(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
inline void fromCairoPixel(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, CairoContextDeleter>;

SurfacePtr surfaceFromImage(const Image& image) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) row[x] = toCairoPixel(src + 4 * x);
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

Image imageFromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* dst = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) fromCairoPixel(row[x], dst + 4 * x);
  }
  return image;
}

cairo_filter_t filterFor(InterpolationQuality quality) {
  switch (quality) {
    case InterpolationQuality::none:
      return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::low:
      return CAIRO_FILTER_FAST;
    case InterpolationQuality::high:
      return CAIRO_FILTER_BEST;
    case InterpolationQuality::defaultQuality:
      break;
  }
  return CAIRO_FILTER_GOOD;
}

// Paints the image scaled into rect of the target (target units) with the given filter.
void paintScaled(cairo_t* cr, const Image& image, Rect rect, cairo_filter_t filter) {
  rect = rectStandardize(rect);
  if (!imageIsWellFormed(image) || rect.size.width == 0 || rect.size.height == 0) return;
  SurfacePtr source = surfaceFromImage(image);
  if (!source) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  cairo_translate(cr, rect.origin.x, rect.origin.y);
  cairo_scale(cr, rect.size.width / image.width, rect.size.height / image.height);
  cairo_set_source_surface(cr, source.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, filter);
  // Edge pixels repeat outwards so that the border is not blended with transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void CairoSurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
void CairoContextDeleter::operator()(cairo_t* context) const { cairo_destroy(context); }

std::optional<Canvas> canvasCreate(const Image& picture) {
  if (operationFails("canvas")) return std::nullopt;
  if (!imageIsWellFormed(picture)) return std::nullopt;
  Canvas canvas;
  // The picture's pixels as they are: what painting it over a transparent canvas at one pixel per
  // pixel gives, without the paint.
  canvas.surface = surfaceFromImage(picture);
  if (!canvas.surface) return std::nullopt;
  canvas.pixelsWide = picture.width;
  canvas.pixelsHigh = picture.height;
  canvas.nominalSize = {static_cast<double>(picture.width), static_cast<double>(picture.height)};
  return canvas;
}

void canvasSetSize(Canvas& canvas, Size size) { canvas.nominalSize = size; }

std::optional<DrawingContext> drawingContextCreate(Canvas& canvas) {
  if (operationFails("drawingContext")) return std::nullopt;
  if (!canvas.surface) return std::nullopt;
  DrawingContext context;
  context.cr.reset(cairo_create(canvas.surface.get()));
  if (cairo_status(context.cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  const Size size = canvas.nominalSize;
  if (size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height)) {
    cairo_scale(context.cr.get(), canvas.pixelsWide / size.width, canvas.pixelsHigh / size.height);
  }
  return context;
}

std::optional<std::vector<std::uint8_t>> canvasEncodePng(const Canvas& canvas) {
  if (!canvas.surface) return pngEncode(Image{});
  return pngEncode(imageFromSurface(canvas.surface.get()));
}

void drawImageScaled(Image& target, const Image& image, Rect dest, InterpolationQuality quality) {
  SurfacePtr surface = surfaceFromImage(target);
  if (!surface) return;
  ContextPtr cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return;
  paintScaled(cr.get(), image, dest, filterFor(quality));
  cr.reset();
  target = imageFromSurface(surface.get());
}

}  // namespace platform
