// Canvases: cairo drawing over a picture, for the badges and the grid drawn on a capture. The plain
// pictures of the image services never come here, so a capture that is only encoded and written does
// not call cairo. The simulated backend can make each step fail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const;
};
struct CairoContextDeleter {
  void operator()(cairo_t* context) const;
};

// A canvas owning its pixels, with a nominal size in points. The pixels are RGBA; while a whole-canvas
// surface exists (drawingContextCreate) they are in cairo's order and the surface draws straight into
// them, and they go back to RGBA in place when the canvas is encoded. A picture is copied once on its
// way through a canvas.
struct Canvas {
  std::vector<std::uint8_t> pixels;  // declared first: the surface, destroyed first, draws into it
  std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> surface;
  int pixelsWide = 0;
  int pixelsHigh = 0;
  Size nominalSize;
};

// A canvas holding the picture's pixels (its nominal size: the pixel size).
std::optional<Canvas> canvasCreate(const Image& picture);
void canvasSetSize(Canvas& canvas, Size size);

// A drawing context over a canvas, scaled so that one drawing unit is one point of the nominal size,
// top-down (origin at the top-left corner). Destroying it restores nothing else: each context is fresh.
struct DrawingContext {
  std::unique_ptr<cairo_t, CairoContextDeleter> cr;
};

std::optional<DrawingContext> drawingContextCreate(Canvas& canvas);

// Small drawings on a large canvas (badges on a capture): each is drawn on a surface over just its
// area of the canvas's pixels, converted to cairo's order and back in place, so the drawings cost what
// they cover instead of two passes over the whole picture. The context of each is placed and scaled as
// drawingContextCreate's would be, so the pixels come out the same as drawing on the whole canvas as
// long as each drawing stays inside its area.
struct RegionDrawing {
  Canvas* canvas = nullptr;
};
// Fails where drawingContextCreate would.
std::optional<RegionDrawing> regionDrawingCreate(Canvas& canvas);
// Draws with `draw` inside `area` (in points, like the drawing); what falls outside it is lost. False
// when cairo cannot make the surface.
bool drawInRegion(RegionDrawing& drawing, Rect area, const std::function<void(cairo_t*)>& draw);
// The canvas's pixels as PNG bytes. It takes the canvas's pixels (no copy), so the canvas is spent;
// every drawing context over it must be gone.
std::optional<std::vector<std::uint8_t>> canvasEncodePng(Canvas&& canvas);

// Draws the image scaled into dest (target pixels) over the target with the filter of the quality:
// the general case of contextDrawImage, for scales the bitmap code does not handle itself.
void drawImageScaled(Image& target, const Image& image, Rect dest, InterpolationQuality quality);

}  // namespace platform
