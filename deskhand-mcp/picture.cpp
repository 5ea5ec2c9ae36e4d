#include "deskhand-mcp/picture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>

namespace mcp {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// The size in the PNG header: the signature, then the IHDR chunk's width and height.
std::optional<std::pair<int, int>> pngSize(std::string_view bytes) {
  static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 24 || bytes.substr(0, 8) != signature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  std::uint32_t width = bigEndian32(bytes, 16);
  std::uint32_t height = bigEndian32(bytes, 20);
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

struct StreamSource {
  std::string_view bytes;
  std::size_t at = 0;
};

cairo_status_t readFromBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* source = static_cast<StreamSource*>(closure);
  if (source->bytes.size() - source->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(source->bytes.data() + source->at, length, data);
  source->at += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> scaledPng(std::string_view png, int width, int height) {
  StreamSource source{png};
  Surface original(cairo_image_surface_create_from_png_stream(readFromBytes, &source));
  if (cairo_surface_status(original.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Surface scaled(cairo_image_surface_create(cairo_image_surface_get_format(original.get()), width, height));
  if (cairo_surface_status(scaled.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  Context cr(cairo_create(scaled.get()));
  cairo_scale(cr.get(), double(width) / cairo_image_surface_get_width(original.get()),
              double(height) / cairo_image_surface_get_height(original.get()));
  cairo_set_source_surface(cr.get(), original.get(), 0, 0);
  // GOOD averages the covered source pixels when shrinking, so thin lines and text stay visible.
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_flush(scaled.get());
  std::string out;
  if (cairo_surface_write_to_png_stream(scaled.get(), appendToString, &out) != CAIRO_STATUS_SUCCESS)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<Picture> loadPicture(const std::string& path, int maxSide) {
  std::optional<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  std::optional<std::pair<int, int>> size = pngSize(*bytes);
  if (!size) return std::nullopt;
  Picture picture;
  picture.sourceWidth = picture.width = size->first;
  picture.sourceHeight = picture.height = size->second;
  const int longer = std::max(size->first, size->second);
  if (maxSide <= 0 || longer <= maxSide) {
    picture.png = std::move(*bytes);
    return picture;
  }
  const double factor = double(maxSide) / longer;
  picture.width = std::max(1, static_cast<int>(std::lround(size->first * factor)));
  picture.height = std::max(1, static_cast<int>(std::lround(size->second * factor)));
  std::optional<std::string> png = scaledPng(*bytes, picture.width, picture.height);
  if (!png) return std::nullopt;
  picture.png = std::move(*png);
  return picture;
}

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                      std::uint32_t(std::uint8_t(bytes[i + 2]));
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace mcp
