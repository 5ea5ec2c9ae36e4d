// The image services of both backends: RGBA bitmaps, PNG through libpng and zlib, and whole-file reads
// and writes that replace the file at a path in one step. No cairo here: scales other than whole
// multiples go to the canvas code.
#include "platform/image.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/canvas.h"
#include "platform/faults.h"

namespace platform {
namespace {

// Largest side we allocate; far beyond any display, small enough that 4 x w x h cannot overflow.
constexpr int kMaxSide = 1 << 15;

bool validSize(int width, int height) { return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide; }

// Source-over of one premultiplied pixel onto another.
inline void blendOver(const std::uint8_t* src, std::uint8_t* dst) {
  const unsigned alpha = src[3];
  if (alpha == 255) {
    std::memcpy(dst, src, 4);
  } else if (alpha != 0) {
    for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint8_t>(src[c] + (dst[c] * (255 - alpha) + 127) / 255);
  }
}

// The whole image onto the whole bitmap when the image is an exact k x k multiple of it: the mean
// of each k x k block (an exact box filter, the high-quality result for integral scales).
void drawBoxDownscaled(Image& dst, const Image& src, int k) {
  const unsigned area = static_cast<unsigned>(k * k);
  const std::size_t srcRow = static_cast<std::size_t>(src.width) * 4;
  for (int y = 0; y < dst.height; ++y) {
    std::uint8_t* out = dst.rgba.data() + static_cast<std::size_t>(y) * dst.width * 4;
    for (int x = 0; x < dst.width; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < k; ++dy) {
        const std::uint8_t* in =
            src.rgba.data() + static_cast<std::size_t>(y * k + dy) * srcRow + static_cast<std::size_t>(x) * k * 4;
        for (int dx = 0; dx < k; ++dx)
          for (int c = 0; c < 4; ++c) sum[c] += in[4 * dx + c];
      }
      std::uint8_t pixel[4];
      for (int c = 0; c < 4; ++c) pixel[c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
      blendOver(pixel, out + 4 * x);
    }
  }
}

// ---- PNG -------------------------------------------------------------------------------------------

struct PngOutput {
  std::vector<std::uint8_t> bytes;
};

void pngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}
void pngFlushNothing(png_structp) {}

// Bytewise a - b of four bytes in a word, no borrow crossing from one byte to the next.
inline std::uint32_t subtractBytes(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kHigh = 0x80808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// One scanline after its filter byte: each pixel's RGB minus the one above (the first row as it is),
// a whole pixel per step: four bytes are stored, the fourth overwritten by the next pixel, the last
// pixel stores three. About 40% faster than a byte at a time. Returns the AND of the row's pixels.
template <bool kHasAbove>
std::uint32_t filterRowUp(const std::uint8_t* src, const std::uint8_t* above, std::size_t width, std::uint8_t* out) {
  std::uint32_t all = ~0u;
  std::uint32_t pixel = 0;
  std::uint32_t up = 0;
  std::uint32_t difference = 0;
  std::size_t x = 0;
  for (; x + 1 < width; ++x) {
    std::memcpy(&pixel, src + 4 * x, 4);
    if constexpr (kHasAbove) std::memcpy(&up, above + 4 * x, 4);
    all &= pixel;
    difference = subtractBytes(pixel, up);
    std::memcpy(out + 3 * x, &difference, 4);
  }
  std::memcpy(&pixel, src + 4 * x, 4);
  if constexpr (kHasAbove) std::memcpy(&up, above + 4 * x, 4);
  all &= pixel;
  difference = subtractBytes(pixel, up);
  std::memcpy(out + 3 * x, &difference, 3);
  return all;
}

// An opaque picture's rows as PNG scanlines: filter byte UP, then each RGB byte minus the one a row
// above. Measured on desktop captures against SUB: as fast, and about an eighth smaller (the rows of a
// window repeat more often than its pixels do). It needs only the picture's previous row, so strips of
// rows are still filtered and compressed independently.
// Also tells whether every pixel of the rows is opaque, so that no separate pass over the picture is needed.
bool filterRowsUp(const Image& image, int firstRow, int endRow, std::vector<std::uint8_t>& out) {
  const std::size_t width = static_cast<std::size_t>(image.width);
  const std::size_t rowBytes = 1 + width * 3;
  out.resize(rowBytes * static_cast<std::size_t>(endRow - firstRow));
  std::uint32_t all = ~0u;
  for (int y = firstRow; y < endRow; ++y) {
    const std::uint8_t* src = image.rgba.data() + static_cast<std::size_t>(y) * width * 4;
    std::uint8_t* row = out.data() + rowBytes * static_cast<std::size_t>(y - firstRow);
    row[0] = PNG_FILTER_VALUE_UP;
    all &= y == 0 ? filterRowUp<false>(src, nullptr, width, row + 1)
                  : filterRowUp<true>(src, src - width * 4, width, row + 1);
  }
  std::uint8_t bytes[4];
  std::memcpy(bytes, &all, 4);
  return bytes[3] == 255;  // every alpha byte
}

// zlib's adler32 takes a byte at a time, about a millisecond for a screen's filtered rows; libdeflate's
// sums many bytes per step with the vector unit and gives the same value.
uLong stripAdler32(uLong adler, const std::uint8_t* data, std::size_t size) {
  return libdeflate_adler32(static_cast<std::uint32_t>(adler), data, size);
}

// One strip of the image data stream: raw deflate of its filtered rows, ending on a byte boundary
// (sync flush) so that the next strip's output can follow it, or with the final block for the last strip.
struct Strip {
  int firstRow = 0;
  int endRow = 0;
  bool last = false;
  // Room for the worst case, left uninitialized: only the few pages the output reaches are touched.
  std::unique_ptr<std::uint8_t[]> compressed;
  std::size_t compressedSize = 0;
  uLong adler = 1;
  std::size_t rawSize = 0;
  bool ok = false;
  bool opaque = true;
};

void compressStrip(const Image& image, Strip& strip) {
  z_stream z{};
  // Level 1: measured on desktop captures, several times faster than the default for files about a
  // third larger. Memory level 7 (a hash table half the default's, which stays in cache): a tenth
  // faster again for the same size; 6 is no faster, smaller ones and smaller windows are slower.
  constexpr int kMemoryLevel = 7;
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return;
  const std::size_t rowBytes = 1 + static_cast<std::size_t>(image.width) * 3;
  strip.rawSize = rowBytes * static_cast<std::size_t>(strip.endRow - strip.firstRow);
  const std::size_t room = deflateBound(&z, strip.rawSize) + 16;
  strip.compressed.reset(new (std::nothrow) std::uint8_t[room]);
  if (!strip.compressed) {
    deflateEnd(&z);
    return;
  }
  z.next_out = strip.compressed.get();
  z.avail_out = static_cast<uInt>(room);
  strip.adler = adler32_z(0, nullptr, 0);
  // Filtered a few rows at a time into one small buffer that stays in cache.
  constexpr int kRowsPerStep = 16;
  std::vector<std::uint8_t> raw;
  int result = Z_OK;
  for (int y = strip.firstRow; y < strip.endRow && result == Z_OK; y += kRowsPerStep) {
    const int end = std::min(strip.endRow, y + kRowsPerStep);
    if (!filterRowsUp(image, y, end, raw)) {
      strip.opaque = false;
      break;
    }
    strip.adler = stripAdler32(strip.adler, raw.data(), raw.size());
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    const bool lastStep = end == strip.endRow;
    result = deflate(&z, !lastStep ? Z_NO_FLUSH : strip.last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result == Z_OK && z.avail_in != 0) result = Z_BUF_ERROR;  // the bound leaves room for all input
    if (lastStep) strip.ok = strip.last ? result == Z_STREAM_END : result == Z_OK;
  }
  strip.compressedSize = room - z.avail_out;
  deflateEnd(&z);
}

// The zlib stream of an opaque picture's image data. Compression dominates a screenshot's time and the
// rows split into independent strips, so each core compresses one strip (as pigz does); the strips'
// outputs join into one stream whose checksum is combined from theirs. Nothing, with opaque false, for
// a picture that turns out not to be opaque.
std::optional<std::vector<std::uint8_t>> compressOpaqueRows(const Image& image, bool& opaque) {
  const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  // Small pictures are not worth a thread, and every strip costs a little compression.
  const int stripCount = static_cast<int>(std::min<long>(cores, std::max<long>(1, image.height / 128)));
  std::vector<Strip> strips(static_cast<std::size_t>(stripCount));
  for (int i = 0; i < stripCount; ++i) {
    strips[i].firstRow = static_cast<int>(static_cast<long>(image.height) * i / stripCount);
    strips[i].endRow = static_cast<int>(static_cast<long>(image.height) * (i + 1) / stripCount);
    strips[i].last = i + 1 == stripCount;
  }
  std::vector<std::thread> helpers;
  try {
    for (int i = 1; i < stripCount; ++i) helpers.emplace_back(compressStrip, std::cref(image), std::ref(strips[i]));
  } catch (const std::system_error&) {
    // No thread to be had: the remaining strips are compressed here.
  }
  compressStrip(image, strips[0]);
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t i = 1 + helpers.size(); i < strips.size(); ++i) compressStrip(image, strips[i]);

  std::vector<std::uint8_t> stream{0x78, 0x01};  // deflate, 32 KiB window, fastest level
  uLong adler = adler32_z(0, nullptr, 0);
  for (const Strip& strip : strips) {
    if (!strip.opaque) opaque = false;
  }
  if (!opaque) return std::nullopt;
  for (const Strip& strip : strips) {
    if (!strip.ok) return std::nullopt;
    stream.insert(stream.end(), strip.compressed.get(), strip.compressed.get() + strip.compressedSize);
    adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.rawSize));
  }
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  return stream;
}

// The libpng calls of one encode. libpng reports errors by longjmp, so this frame holds no state that
// changes after setjmp: everything lives in the caller. Opaque pictures bring their image data already
// compressed (libpng frames it as IDAT); others go through libpng's own row writer.
bool writePng(png_structp png, png_infop info, const Image& image, const std::vector<std::uint8_t>* compressed,
              PngOutput* output, std::vector<std::uint8_t>* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, pngWriteToVector, pngFlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               compressed ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (compressed) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), compressed->data(), compressed->size());
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
  }
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  std::uint8_t* out = row->data();
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = src + 4 * x;
      std::uint8_t* q = out + 4 * static_cast<std::size_t>(x);
      const unsigned a = p[3];
      for (int c = 0; c < 3; ++c)
        q[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
      q[3] = p[3];
    }
    png_write_row(png, out);
  }
  png_write_end(png, nullptr);
  return true;
}

// Screens are opaque: then the PNG holds RGB (a quarter less to compress); otherwise RGBA with the
// premultiplication undone, as PNG stores straight alpha.
std::optional<std::vector<std::uint8_t>> encodePngBytes(const Image& image) {
  if (!imageIsWellFormed(image)) return std::nullopt;
  bool opaque = true;
  std::optional<std::vector<std::uint8_t>> compressed = compressOpaqueRows(image, opaque);
  if (opaque && !compressed) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  PngOutput output;
  output.bytes.reserve(compressed ? compressed->size() + 128 : static_cast<std::size_t>(image.width) * image.height);
  std::vector<std::uint8_t> row(compressed ? 0 : static_cast<std::size_t>(image.width) * 4);
  const bool ok = writePng(png, info, image, compressed ? &*compressed : nullptr, &output, &row);
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::nullopt;
  return std::move(output.bytes);
}

struct PngInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void pngReadFromSpan(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->size - in->offset) png_error(png, "truncated");
  std::memcpy(out, in->data + in->offset, length);
  in->offset += length;
}

// ---- files -----------------------------------------------------------------------------------------

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a new file may take the path's place: nothing is there, or a regular file or a symbolic link
// (replaced, not followed). A directory, FIFO, device node or socket is left as it is: renaming over it
// would unlink it (as root, /dev/null itself).
bool replaceablePath(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The bytes go to a fresh file beside the path, which is then renamed over it: the path never shows
// a partial file, and a symbolic link at the path is replaced rather than written through.
bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty() || path.back() == '/' || !replaceablePath(path)) return false;
  std::string slot = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // Part of the name only: a name near the file system's limit must still leave room for the suffix.
  std::string temp = directoryOf(path) + "/." + slot.substr(0, 64) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, newFileMode()) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

bool imageIsWellFormed(const Image& image) {
  return validSize(image.width, image.height) &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

std::optional<BitmapContext> bitmapContextCreate(int width, int height) {
  if (operationFails("bitmapContext")) return std::nullopt;
  if (!validSize(width, height)) return std::nullopt;
  BitmapContext context;
  context.pixels.width = width;
  context.pixels.height = height;
  return context;
}

namespace {

// Whether the draw covers a still blank bitmap with an image of its own size: over transparent black,
// premultiplied pixels come out as they are, so the image's pixels become the bitmap's.
bool fillsBlankBitmap(const BitmapContext& context, const Image& image, Rect dest) {
  const Image& target = context.pixels;
  dest = rectStandardize(dest);
  return context.blank && imageIsWellFormed(image) && image.width == target.width && image.height == target.height &&
         dest.origin.x == 0 && dest.origin.y == 0 && dest.size.width == target.width &&
         dest.size.height == target.height;
}

// The blank bitmap's memory, cleared: for draws that blend with what is there.
void allocateBlank(BitmapContext& context) {
  if (!context.blank) return;
  context.pixels.rgba.assign(static_cast<std::size_t>(context.pixels.width) * context.pixels.height * 4, 0);
  context.blank = false;
}

}  // namespace

void contextSetInterpolationQuality(BitmapContext& context, InterpolationQuality quality) { context.quality = quality; }

void contextDrawImage(BitmapContext& context, const Image& image, Rect dest) {
  Image& target = context.pixels;
  if (!imageIsWellFormed(image) || !validSize(target.width, target.height)) return;
  if (fillsBlankBitmap(context, image, dest)) {
    target.rgba = image.rgba;
    context.blank = false;
    return;
  }
  allocateBlank(context);
  dest = rectStandardize(dest);
  const bool wholeTarget =
      dest.origin.x == 0 && dest.origin.y == 0 && dest.size.width == target.width && dest.size.height == target.height;
  if (wholeTarget && image.width == target.width && image.height == target.height) {
    const std::size_t n = target.rgba.size();
    for (std::size_t i = 0; i < n; i += 4) blendOver(&image.rgba[i], &target.rgba[i]);
    return;
  }
  if (wholeTarget && context.quality != InterpolationQuality::none && image.width % target.width == 0 &&
      image.width / target.width == image.height / target.height && image.height % target.height == 0) {
    drawBoxDownscaled(target, image, image.width / target.width);
    return;
  }
  drawImageScaled(target, image, dest, context.quality);
}

void contextDrawImage(BitmapContext& context, Image&& image, Rect dest) {
  if (!fillsBlankBitmap(context, image, dest)) return contextDrawImage(context, static_cast<const Image&>(image), dest);
  context.pixels.rgba = std::move(image.rgba);
  context.blank = false;
}

std::optional<Image> bitmapContextCreateImage(const BitmapContext& context) {
  BitmapContext copy = context;
  return bitmapContextCreateImage(std::move(copy));
}

std::optional<Image> bitmapContextCreateImage(BitmapContext&& context) {
  allocateBlank(context);
  if (!imageIsWellFormed(context.pixels)) return std::nullopt;
  return std::move(context.pixels);
}

std::optional<PngWriter> pngWriterCreate(const std::string& path) {
  if (operationFails("pngWriter")) return std::nullopt;
  // A writer for a file that cannot be created is refused now, so that a failed capture leaves nothing.
  if (path.empty() || path.back() == '/' || isDirectory(path) || !isDirectory(directoryOf(path)) ||
      !replaceablePath(path))
    return std::nullopt;
  return PngWriter{path, std::nullopt};
}

void pngWriterAddImage(PngWriter& writer, Image image) { writer.image = std::move(image); }

bool pngWriterFinalize(PngWriter& writer) {
  if (operationFails("pngFinalize")) return false;
  if (!writer.image) return false;
  return pngWriteFile(writer.path, *writer.image);
}

bool pngWriteFile(const std::string& path, const Image& image) {
  std::optional<std::vector<std::uint8_t>> bytes = encodePngBytes(image);
  return bytes && writeWholeFile(path, *bytes);
}

std::optional<std::vector<std::uint8_t>> fileRead(const std::string& path) {
  if (operationFails("fileRead")) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

bool fileWrite(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (operationFails("fileWrite")) return false;
  return writeWholeFile(path, bytes);
}

namespace {

// The libpng calls of one decode, into the caller's record (see writePngRows for why).
bool readPngInto(png_structp png, png_infop info, PngInput* input, DecodedBitmap* decoded,
                 std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, input, pngReadFromSpan);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (width == 0 || height == 0 || width > static_cast<png_uint_32>(kMaxSide) ||
      height > static_cast<png_uint_32>(kMaxSide))
    return false;
  const int colorType = png_get_color_type(png, info);
  png_set_strip_16(png);
  png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) return false;
  decoded->pixels.width = static_cast<int>(width);
  decoded->pixels.height = static_cast<int>(height);
  decoded->pixels.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    (*rows)[y] = decoded->pixels.rgba.data() + static_cast<std::size_t>(y) * width * 4;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);

  // The nominal size follows a physical resolution in the file, as 72 dots per inch make one point.
  decoded->nominalSize = {static_cast<double>(width), static_cast<double>(height)};
  png_uint_32 resX = 0;
  png_uint_32 resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX > 0 && resY > 0)
    decoded->nominalSize = {width * 72.0 / (resX * 0.0254), height * 72.0 / (resY * 0.0254)};
  return true;
}

}  // namespace

std::optional<DecodedBitmap> pngDecode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  PngInput input{bytes.data(), bytes.size(), 0};
  DecodedBitmap decoded;
  std::vector<png_bytep> rows;
  const bool ok = readPngInto(png, info, &input, &decoded, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;

  // Ours are premultiplied; PNG alpha is straight.
  std::uint8_t* p = decoded.pixels.rgba.data();
  const std::size_t n = decoded.pixels.rgba.size();
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
  return decoded;
}

std::optional<std::vector<std::uint8_t>> pngEncode(const Image& image) {
  if (operationFails("pngEncode")) return std::nullopt;
  return encodePngBytes(image);
}

}  // namespace platform
