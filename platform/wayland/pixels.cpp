#include "platform/wayland/pixels.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::wayland {
namespace {

// Largest side we accept, as for every other bitmap: 4 x w x h stays far from overflowing.
constexpr int kMaxSide = 1 << 15;

// Where red, green and blue lie in each 4-byte pixel. DRM formats name the channels of a little-endian
// 32-bit word from the top, so XRGB8888 is B, G, R, X in memory on every host.
struct Layout {
  int red;
  int green;
  int blue;
};

std::optional<Layout> layoutOf(std::uint32_t format) {
  switch (format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888:
      return Layout{2, 1, 0};
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888:
      return Layout{0, 1, 2};
    case WL_SHM_FORMAT_BGRA8888:
    case WL_SHM_FORMAT_BGRX8888:
      return Layout{1, 2, 3};
    case WL_SHM_FORMAT_RGBA8888:
    case WL_SHM_FORMAT_RGBX8888:
      return Layout{3, 2, 1};
    default:
      return std::nullopt;
  }
}

// Where upright pixel (i, j) comes from: column ax + axi*i + axj*j, row ay + ayi*i + ayj*j of the frame.
// The output's transform says how its picture is turned from the frame, and y_invert flips the frame's
// rows on top of that; the mapping undoes both (grim reads frames the same way).
struct Mapping {
  long ax = 0, axi = 1, axj = 0;
  long ay = 0, ayi = 0, ayj = 1;
};

Mapping mappingOf(std::int32_t transform, bool yInvert, long width, long height) {
  const bool sideways = (transform & 1) != 0;
  const long uprightWidth = sideways ? height : width;
  Mapping m;
  // Mirrored transforms mirror the upright columns before the turn: i becomes (uprightWidth - 1 - i).
  const bool flipped = (transform & WL_OUTPUT_TRANSFORM_FLIPPED) != 0;
  const long xi = flipped ? -1 : 1;
  const long x0 = flipped ? uprightWidth - 1 : 0;
  // With x = x0 + xi*i and y = j:
  switch (transform & 3) {
    case WL_OUTPUT_TRANSFORM_NORMAL:  // (x, y)
      m = {x0, xi, 0, 0, 0, 1};
      break;
    case WL_OUTPUT_TRANSFORM_90:  // (y, height - 1 - x)
      m = {0, 0, 1, height - 1 - x0, -xi, 0};
      break;
    case WL_OUTPUT_TRANSFORM_180:  // (width - 1 - x, height - 1 - y)
      m = {width - 1 - x0, -xi, 0, height - 1, 0, -1};
      break;
    default:  // 270: (width - 1 - y, x)
      m = {width - 1, 0, -1, x0, xi, 0};
      break;
  }
  if (yInvert) {
    m.ay = height - 1 - m.ay;
    m.ayi = -m.ayi;
    m.ayj = -m.ayj;
  }
  return m;
}

template <int R, int G, int B>
void convertRow(const std::uint8_t* first, std::ptrdiff_t step, int count, std::uint8_t* out) {
  if (step == 4) {
    // The usual case: one contiguous run, which the compiler turns into vector code.
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* px = first + 4 * i;
      out[4 * i + 0] = px[R];
      out[4 * i + 1] = px[G];
      out[4 * i + 2] = px[B];
      out[4 * i + 3] = 255;
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* px = first + step * i;
    out[4 * i + 0] = px[R];
    out[4 * i + 1] = px[G];
    out[4 * i + 2] = px[B];
    out[4 * i + 3] = 255;
  }
}

using RowConverter = void (*)(const std::uint8_t*, std::ptrdiff_t, int, std::uint8_t*);

RowConverter rowConverterFor(const Layout& layout) {
  if (layout.red == 2) return convertRow<2, 1, 0>;
  if (layout.red == 0) return convertRow<0, 1, 2>;
  if (layout.red == 1) return convertRow<1, 2, 3>;
  return convertRow<3, 2, 1>;
}

// One axis of a resampling: destination pixel d covers [d*S, (d+1)*S) and source pixel k covers
// [k*D, (k+1)*D) in units of 1/(S*D) of the whole length (S source pixels, D destination pixels), so
// every overlap is a whole number and the weights of one destination pixel add up to S.
struct Taps {
  std::vector<int> first;              // per destination pixel: its first source pixel
  std::vector<std::size_t> begin;      // and where its weights start in `weights` (one entry more at the end)
  std::vector<std::uint32_t> weights;  // the weights of its source pixels, from the first on
};

Taps tapsFor(int source, int destination) {
  Taps taps;
  const long s = source, dst = destination;
  for (long d = 0; d < dst; ++d) {
    const long begin = d * s, end = (d + 1) * s;
    const long k0 = begin / dst, k1 = (end - 1) / dst;
    taps.first.push_back(static_cast<int>(k0));
    taps.begin.push_back(taps.weights.size());
    for (long k = k0; k <= k1; ++k)
      taps.weights.push_back(static_cast<std::uint32_t>(std::min((k + 1) * dst, end) - std::max(k * dst, begin)));
  }
  taps.begin.push_back(taps.weights.size());
  return taps;
}

// sum / total rounded to the nearest (halves up) without a division per value, which cost more than the
// rest of a resampling: the reciprocal's estimate is off by at most one, and integer arithmetic corrects it.
// Signed, because the conversions between signed integers and doubles are single instructions.
struct RoundedDivider {
  std::int64_t total;
  double inverse;

  explicit RoundedDivider(std::uint64_t t)
      : total(static_cast<std::int64_t>(t)), inverse(1.0 / static_cast<double>(t)) {}
  std::uint8_t operator()(std::uint64_t sum) const {
    const std::int64_t n = static_cast<std::int64_t>(sum) + total / 2;
    auto q = static_cast<std::int64_t>(static_cast<double>(n) * inverse);
    if (q * total > n)
      --q;
    else if ((q + 1) * total <= n)
      ++q;
    return static_cast<std::uint8_t>(std::min<std::int64_t>(q, 255));
  }
};

// A whole-number scale (2 on most HiDPI panels): each point is the mean of its fx x fy block of pixels.
void boxAverage(const Image& image, Image& out, int fx, int fy) {
  const RoundedDivider mean(static_cast<std::uint64_t>(fx) * static_cast<std::uint64_t>(fy));
  const std::size_t sourceRow = static_cast<std::size_t>(image.width) * 4;
  const auto block = static_cast<std::size_t>(fx) * 4;
  std::uint8_t* dst = out.rgba.data();
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* top =
        image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(fy) * sourceRow;
    for (int x = 0; x < out.width; ++x, dst += 4) {
      // Sums in locals: stores through a byte pointer could alias the source and would stop vector code.
      std::uint32_t r = 0, g = 0, b = 0;
      const std::uint8_t* row = top + static_cast<std::size_t>(x) * block;
      for (int k = 0; k < fy; ++k, row += sourceRow) {
        for (std::size_t i = 0; i < block; i += 4) {
          r += row[i];
          g += row[i + 1];
          b += row[i + 2];
        }
      }
      dst[0] = mean(r);
      dst[1] = mean(g);
      dst[2] = mean(b);
      dst[3] = 255;
    }
  }
}

}  // namespace

bool shmFormatReadable(std::uint32_t format) { return layoutOf(format).has_value(); }

std::optional<Image> uprightImage(const FrameView& frame) {
  const std::optional<Layout> layout = layoutOf(frame.format);
  if (!layout || !frame.data || frame.width <= 0 || frame.height <= 0 || frame.width > kMaxSide ||
      frame.height > kMaxSide)
    return std::nullopt;
  const auto rowBytes = static_cast<std::size_t>(frame.width) * 4;
  if (frame.stride < rowBytes) return std::nullopt;
  if (frame.size < frame.stride * static_cast<std::size_t>(frame.height - 1) + rowBytes) return std::nullopt;

  const bool sideways = (frame.transform & 1) != 0;
  Image out;
  out.width = sideways ? frame.height : frame.width;
  out.height = sideways ? frame.width : frame.height;
  out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);

  const Mapping m = mappingOf(frame.transform & 7, frame.yInvert, frame.width, frame.height);
  const auto stride = static_cast<std::ptrdiff_t>(frame.stride);
  const std::ptrdiff_t step = m.ayi * stride + m.axi * 4;
  const RowConverter convert = rowConverterFor(*layout);
  for (int j = 0; j < out.height; ++j) {
    const std::ptrdiff_t first = (m.ay + m.ayj * j) * stride + (m.ax + m.axj * j) * 4;
    convert(frame.data + first, step, out.width, out.rgba.data() + static_cast<std::size_t>(j) * out.width * 4);
  }
  return out;
}

Image areaResample(const Image& image, int width, int height) {
  if (width == image.width && height == image.height) return image;
  Image out;
  if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  if (image.width % width == 0 && image.height % height == 0) {
    boxAverage(image, out, image.width / width, image.height / height);
    return out;
  }

  const Taps across = tapsFor(image.width, width);
  const Taps down = tapsFor(image.height, height);
  const RoundedDivider mean(static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height));
  const auto w = static_cast<std::size_t>(width);

  // Each source row's horizontal sums (weighted, not yet divided: at most 255 x the source width), kept
  // while the next destination row may share the row.
  std::vector<std::uint32_t> rowSums(w * 3);
  int summedRow = -1;
  auto sumRow = [&](int row) {
    if (row == summedRow) return;
    const std::uint8_t* in = image.rgba.data() + static_cast<std::size_t>(row) * image.width * 4;
    for (std::size_t d = 0; d < w; ++d) {
      std::uint32_t r = 0, g = 0, b = 0;
      const std::uint8_t* px = in + static_cast<std::size_t>(across.first[d]) * 4;
      for (std::size_t t = across.begin[d]; t < across.begin[d + 1]; ++t, px += 4) {
        const std::uint32_t weight = across.weights[t];
        r += weight * px[0];
        g += weight * px[1];
        b += weight * px[2];
      }
      rowSums[3 * d] = r;
      rowSums[3 * d + 1] = g;
      rowSums[3 * d + 2] = b;
    }
    summedRow = row;
  };

  std::vector<std::uint64_t> acc(w * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const auto dy = static_cast<std::size_t>(y);
    int row = down.first[dy];
    for (std::size_t t = down.begin[dy]; t < down.begin[dy + 1]; ++t, ++row) {
      sumRow(row);
      const std::uint64_t weight = down.weights[t];
      for (std::size_t c = 0; c < acc.size(); ++c) acc[c] += weight * rowSums[c];
    }
    std::uint8_t* dst = out.rgba.data() + dy * w * 4;
    for (std::size_t d = 0; d < w; ++d) {
      for (std::size_t c = 0; c < 3; ++c) dst[4 * d + c] = mean(acc[3 * d + c]);
      dst[4 * d + 3] = 255;
    }
  }
  return out;
}

std::optional<Image> frameImage(const FrameView& frame, int logicalWidth, int logicalHeight) {
  std::optional<Image> upright = uprightImage(frame);
  if (!upright) return std::nullopt;
  if (logicalWidth <= 0 || logicalHeight <= 0 || logicalWidth > kMaxSide || logicalHeight > kMaxSide) return upright;
  if (upright->width == logicalWidth && upright->height == logicalHeight) return upright;
  return areaResample(*upright, logicalWidth, logicalHeight);
}

}  // namespace platform::wayland
