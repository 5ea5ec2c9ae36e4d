// Canvases through cairo: a picture's pixels in a cairo surface while badges or a grid are drawn over it,
// and the scaled draws the bitmap code leaves to cairo's filters.
#include "platform/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/faults.h"

namespace platform {
namespace {

// cairo's ARGB32 is a native-endian 32-bit word; ours is bytes R, G, B, A. Both premultiplied, so
// converting is moving bytes, done in place (on a little-endian machine: swapping R and B).
void rgbaToCairo(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + 4 * i;
    std::uint32_t v;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p, 4);
      v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    } else {
      v = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    std::memcpy(p, &v, 4);
  }
}

void cairoToRgba(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + 4 * i;
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) {
      v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
      std::memcpy(p, &v, 4);
    } else {
      p[0] = static_cast<std::uint8_t>(v >> 16);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v);
      p[3] = static_cast<std::uint8_t>(v >> 24);
    }
  }
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, CairoContextDeleter>;

// A surface drawing into `pixels` (RGBA converted to cairo's order), which must outlive it.
SurfacePtr surfaceOver(std::vector<std::uint8_t>& pixels, int width, int height) {
  rgbaToCairo(pixels.data(), static_cast<std::size_t>(width) * height);
  // ARGB32 rows need no padding: its stride is always four bytes a pixel.
  SurfacePtr surface(cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, width, height, width * 4));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    cairoToRgba(pixels.data(), static_cast<std::size_t>(width) * height);
    return nullptr;
  }
  return surface;
}

// A surface over a copy of the image's pixels, kept in `pixels`.
SurfacePtr surfaceFromImage(const Image& image, std::vector<std::uint8_t>& pixels) {
  pixels = image.rgba;
  return surfaceOver(pixels, image.width, image.height);
}

// The pixels a surface made by surfaceOver drew into, back in RGBA; the surface is released first.
Image imageFromSurface(SurfacePtr surface, std::vector<std::uint8_t>&& pixels) {
  Image image;
  image.width = cairo_image_surface_get_width(surface.get());
  image.height = cairo_image_surface_get_height(surface.get());
  cairo_surface_flush(surface.get());
  surface.reset();
  cairoToRgba(pixels.data(), static_cast<std::size_t>(image.width) * image.height);
  image.rgba = std::move(pixels);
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
  std::vector<std::uint8_t> sourcePixels;
  SurfacePtr source = surfaceFromImage(image, sourcePixels);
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
  canvas.pixels = picture.rgba;
  canvas.pixelsWide = picture.width;
  canvas.pixelsHigh = picture.height;
  canvas.nominalSize = {static_cast<double>(picture.width), static_cast<double>(picture.height)};
  return canvas;
}

void canvasSetSize(Canvas& canvas, Size size) { canvas.nominalSize = size; }

namespace {

// Points to pixels, as every context over the canvas draws.
bool hasScale(const Canvas& canvas) {
  const Size size = canvas.nominalSize;
  return size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height);
}

void scaleToPoints(cairo_t* cr, const Canvas& canvas) {
  if (hasScale(canvas))
    cairo_scale(cr, canvas.pixelsWide / canvas.nominalSize.width, canvas.pixelsHigh / canvas.nominalSize.height);
}

}  // namespace

std::optional<DrawingContext> drawingContextCreate(Canvas& canvas) {
  if (operationFails("drawingContext")) return std::nullopt;
  if (canvas.pixels.empty()) return std::nullopt;
  if (!canvas.surface) canvas.surface = surfaceOver(canvas.pixels, canvas.pixelsWide, canvas.pixelsHigh);
  if (!canvas.surface) return std::nullopt;
  DrawingContext context;
  context.cr.reset(cairo_create(canvas.surface.get()));
  if (cairo_status(context.cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  scaleToPoints(context.cr.get(), canvas);
  return context;
}

std::optional<RegionDrawing> regionDrawingCreate(Canvas& canvas) {
  if (operationFails("drawingContext")) return std::nullopt;
  if (canvas.pixels.empty()) return std::nullopt;
  return RegionDrawing{&canvas};
}

bool drawInRegion(RegionDrawing& drawing, Rect area, const std::function<void(cairo_t*)>& draw) {
  Canvas& canvas = *drawing.canvas;
  if (canvas.surface) {
    // A whole-canvas surface exists already: draw on it.
    ContextPtr cr(cairo_create(canvas.surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    scaleToPoints(cr.get(), canvas);
    draw(cr.get());
    return true;
  }
  area = rectStandardize(area);
  if (!std::isfinite(area.origin.x) || !std::isfinite(area.origin.y) || !std::isfinite(area.size.width) ||
      !std::isfinite(area.size.height))
    return true;  // nothing to place on the picture
  const double sx = hasScale(canvas) ? canvas.pixelsWide / canvas.nominalSize.width : 1.0;
  const double sy = hasScale(canvas) ? canvas.pixelsHigh / canvas.nominalSize.height : 1.0;
  // Whole pixels around the area, one more on each side for antialiasing, inside the canvas.
  auto pixel = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit))); };
  const int left = pixel(std::floor(area.origin.x * sx) - 1, canvas.pixelsWide);
  const int top = pixel(std::floor(area.origin.y * sy) - 1, canvas.pixelsHigh);
  const int right = pixel(std::ceil((area.origin.x + area.size.width) * sx) + 1, canvas.pixelsWide);
  const int bottom = pixel(std::ceil((area.origin.y + area.size.height) * sy) + 1, canvas.pixelsHigh);
  if (right <= left || bottom <= top) return true;
  const int stride = canvas.pixelsWide * 4;
  std::uint8_t* corner = canvas.pixels.data() + static_cast<std::ptrdiff_t>(top) * stride + std::ptrdiff_t{left} * 4;
  const auto width = static_cast<std::size_t>(right - left);
  for (int y = top; y < bottom; ++y) rgbaToCairo(corner + static_cast<std::ptrdiff_t>(y - top) * stride, width);
  bool drawn = false;
  {
    // A surface over the area alone, placed so that the drawing's coordinates are the canvas's: whole-pixel
    // offsets leave every sample where it would be on the whole canvas.
    SurfacePtr surface(
        cairo_image_surface_create_for_data(corner, CAIRO_FORMAT_ARGB32, right - left, bottom - top, stride));
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_set_device_offset(surface.get(), -left, -top);
      ContextPtr cr(cairo_create(surface.get()));
      if (cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS) {
        scaleToPoints(cr.get(), canvas);
        draw(cr.get());
        drawn = true;
      }
      cr.reset();
      cairo_surface_finish(surface.get());
    }
  }
  for (int y = top; y < bottom; ++y) cairoToRgba(corner + static_cast<std::ptrdiff_t>(y - top) * stride, width);
  return drawn;
}

std::optional<std::vector<std::uint8_t>> canvasEncodePng(Canvas&& canvas) {
  if (canvas.pixels.empty()) return pngEncode(Image{});
  if (canvas.surface) return pngEncode(imageFromSurface(std::move(canvas.surface), std::move(canvas.pixels)));
  return pngEncode(Image{canvas.pixelsWide, canvas.pixelsHigh, std::move(canvas.pixels)});
}

void drawImageScaled(Image& target, const Image& image, Rect dest, InterpolationQuality quality) {
  std::vector<std::uint8_t> pixels;
  SurfacePtr surface = surfaceFromImage(target, pixels);
  if (!surface) return;
  ContextPtr cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return;
  paintScaled(cr.get(), image, dest, filterFor(quality));
  cr.reset();
  target = imageFromSurface(std::move(surface), std::move(pixels));
}

}  // namespace platform
