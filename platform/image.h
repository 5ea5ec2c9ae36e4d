// Image services: plain pixel buffers, bitmaps with scaled drawing, PNG writing and reading, and
// whole-file reads and writes. One implementation (libpng, zlib) serves both backends; the simulated
// backend can make each step fail. Drawing over a picture is platform/canvas.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace platform {

// 8 bits per component, four components, alpha premultiplied and stored last, rows packed (4 x width).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// A positive size within the limits of our bitmaps, with 4 x width x height bytes.
bool imageIsWellFormed(const Image& image);

enum class InterpolationQuality { defaultQuality = 0, none = 1, low = 2, high = 3 };

// A drawing context over a zero-filled RGBA bitmap that it owns.
struct BitmapContext {
  // Transparent black until the first draw; the pixels are only allocated then, so that a whole-bitmap
  // copy (a capture at one pixel per point) writes the memory once instead of clearing it first.
  Image pixels;
  bool blank = true;
  InterpolationQuality quality = InterpolationQuality::defaultQuality;
};

std::optional<BitmapContext> bitmapContextCreate(int width, int height);
void contextSetInterpolationQuality(BitmapContext& context, InterpolationQuality quality);
// Draws the whole image scaled into dest (bitmap pixels, top-left origin). Same size: a copy.
void contextDrawImage(BitmapContext& context, const Image& image, Rect dest);
// The same for an image that is not used again: a same-size draw into a blank bitmap takes its pixels.
void contextDrawImage(BitmapContext& context, Image&& image, Rect dest);
std::optional<Image> bitmapContextCreateImage(const BitmapContext& context);
// The same for a context that is not used again: its pixels move into the image instead of being copied.
std::optional<Image> bitmapContextCreateImage(BitmapContext&& context);

// A PNG writer for one image. Finalize encodes to a temporary file beside the path and renames it over
// the path, so readers never see a partial file and a link at the path is replaced, not followed.
struct PngWriter {
  std::string path;
  std::optional<Image> image;
};

std::optional<PngWriter> pngWriterCreate(const std::string& path);
// Takes the image by value: a caller done with its image moves it in.
void pngWriterAddImage(PngWriter& writer, Image image);
bool pngWriterFinalize(PngWriter& writer);
// Encodes the image and writes it whole at the path, as a writer does but with no fault point of its
// own: for a picture that has passed its steps' fault points already.
bool pngWriteFile(const std::string& path, const Image& image);

// Whole-file read; nothing when the file cannot be read.
std::optional<std::vector<std::uint8_t>> fileRead(const std::string& path);
// Whole-file write through a temporary file and a rename; false on any failure.
bool fileWrite(const std::string& path, std::span<const std::uint8_t> bytes);

// A decoded picture: its pixels and its nominal size in points (pixels unless the file says otherwise).
struct DecodedBitmap {
  Image pixels;
  Size nominalSize;
};

std::optional<DecodedBitmap> pngDecode(std::span<const std::uint8_t> bytes);
// PNG bytes of an image, tuned for screenshots (fast filters, low zlib level).
std::optional<std::vector<std::uint8_t>> pngEncode(const Image& image);

}  // namespace platform
