// Frames as wlr-screencopy leaves them in our buffer, turned into the pictures the programs see: every
// byte order we read, rows flipped, output transforms, padded rows, and the area average that brings a
// scaled output to one pixel per point.
#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wayland/pixels.h"

namespace {

using platform::Image;
using platform::wayland::areaResample;
using platform::wayland::frameImage;
using platform::wayland::FrameView;
using platform::wayland::uprightImage;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}

// A frame built the way a compositor would write it: `memory` spells each pixel's four bytes in memory
// order ("BGRX" for XRGB8888 on the wire), rows `padding` bytes longer than the pixels, padding and the
// X or A byte filled with values that must not show.
struct TestFrame {
  std::vector<std::uint8_t> bytes;
  FrameView view;
};

TestFrame makeFrame(int width, int height, std::uint32_t format, const std::string& memory,
                    const std::vector<Rgb>& pixels, std::size_t padding = 0) {
  TestFrame frame;
  const std::size_t stride = static_cast<std::size_t>(width) * 4 + padding;
  frame.bytes.assign(stride * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& c = pixels[static_cast<std::size_t>(y * width + x)];
      std::uint8_t* px = frame.bytes.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
      for (int i = 0; i < 4; ++i) {
        switch (memory[static_cast<std::size_t>(i)]) {
          case 'R':
            px[i] = c.r;
            break;
          case 'G':
            px[i] = c.g;
            break;
          case 'B':
            px[i] = c.b;
            break;
          default:
            px[i] = 0x80;
            break;
        }
      }
    }
  }
  frame.view.data = frame.bytes.data();
  frame.view.size = frame.bytes.size();
  frame.view.width = width;
  frame.view.height = height;
  frame.view.stride = stride;
  frame.view.format = format;
  return frame;
}

// Every pixel's colour, asserting that each is opaque.
std::vector<Rgb> colours(const Image& image) {
  std::vector<Rgb> out;
  EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    EXPECT_EQ(image.rgba[i + 3], 255) << "pixel " << i / 4;
    out.push_back({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]});
  }
  return out;
}

// A picture written row by row.
using Rows = std::vector<std::vector<Rgb>>;

std::vector<Rgb> flat(const Rows& rows) {
  std::vector<Rgb> pixels;
  for (const auto& row : rows) pixels.insert(pixels.end(), row.begin(), row.end());
  return pixels;
}

Image imageOf(const Rows& rows) {
  Image image;
  image.width = static_cast<int>(rows.front().size());
  image.height = static_cast<int>(rows.size());
  for (const Rgb& c : flat(rows)) image.rgba.insert(image.rgba.end(), {c.r, c.g, c.b, 255});
  return image;
}

// A distinct colour per position, so that a pixel read from the wrong place or a swapped channel shows.
std::vector<Rgb> pattern(int width, int height) {
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back({static_cast<std::uint8_t>(10 + 40 * x), static_cast<std::uint8_t>(20 + 50 * y),
                        static_cast<std::uint8_t>(1 + 7 * x + 3 * y)});
  return pixels;
}

TEST(WaylandCapture, EveryByteOrderWithPaddedRows) {
  struct Case {
    std::uint32_t format;
    const char* memory;
  };
  const Case cases[] = {
      {WL_SHM_FORMAT_XRGB8888, "BGRX"}, {WL_SHM_FORMAT_ARGB8888, "BGRA"}, {WL_SHM_FORMAT_XBGR8888, "RGBX"},
      {WL_SHM_FORMAT_ABGR8888, "RGBA"}, {WL_SHM_FORMAT_BGRX8888, "XRGB"}, {WL_SHM_FORMAT_BGRA8888, "ARGB"},
      {WL_SHM_FORMAT_RGBX8888, "XBGR"}, {WL_SHM_FORMAT_RGBA8888, "ABGR"},
  };
  // Odd sizes, with and without padding at the end of each row.
  for (const Case& c : cases) {
    const std::array<int, 3> sizes[] = {{3, 2, 0}, {5, 3, 12}, {1, 1, 4}, {7, 1, 0}};
    for (const auto& [width, height, padding] : sizes) {
      const std::vector<Rgb> expected = pattern(width, height);
      TestFrame frame = makeFrame(width, height, c.format, c.memory, expected, static_cast<std::size_t>(padding));
      std::optional<Image> image = uprightImage(frame.view);
      ASSERT_TRUE(image) << c.memory;
      EXPECT_EQ(image->width, width);
      EXPECT_EQ(image->height, height);
      EXPECT_EQ(colours(*image), expected) << c.memory << ' ' << width << 'x' << height;
    }
  }
}

TEST(WaylandCapture, RefusesWhatItCannotRead) {
  const std::vector<Rgb> pixels = pattern(3, 2);
  struct Case {
    const char* what;
    std::uint32_t format;
    long sizeChange;
    long strideChange;
    int width;
  };
  const Case cases[] = {
      {"16-bit format", WL_SHM_FORMAT_RGB565, 0, 0, 3},
      {"10-bit format", WL_SHM_FORMAT_XRGB2101010, 0, 0, 3},
      {"24-bit format", WL_SHM_FORMAT_RGB888, 0, 0, 3},
      {"buffer a byte short", WL_SHM_FORMAT_XRGB8888, -1, 0, 3},
      {"stride shorter than a row", WL_SHM_FORMAT_XRGB8888, 0, -4, 3},
      {"no width", WL_SHM_FORMAT_XRGB8888, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TestFrame frame = makeFrame(3, 2, WL_SHM_FORMAT_XRGB8888, "BGRX", pixels);
    frame.view.format = c.format;
    frame.view.size = static_cast<std::size_t>(static_cast<long>(frame.view.size) + c.sizeChange);
    frame.view.stride = static_cast<std::size_t>(static_cast<long>(frame.view.stride) + c.strideChange);
    frame.view.width = c.width;
    EXPECT_FALSE(uprightImage(frame.view)) << c.what;
    EXPECT_FALSE(frameImage(frame.view, 3, 2)) << c.what;
  }
  // The last row needs no padding after it: a buffer that ends with the last pixel is whole.
  TestFrame padded = makeFrame(3, 2, WL_SHM_FORMAT_XRGB8888, "BGRX", pixels, 8);
  padded.view.size -= 8;
  EXPECT_TRUE(uprightImage(padded.view));
}

// Pixels labelled 1..6 in the red channel, the frame as stored:
//   1 2 3
//   4 5 6
TEST(WaylandCapture, RowOrderAndOutputTransforms) {
  std::vector<Rgb> labelled;
  for (std::uint8_t label = 1; label <= 6; ++label) labelled.push_back({label, 0, 0});
  struct Case {
    const char* what;
    std::int32_t transform;
    bool yInvert;
    int width;
    int height;
    std::vector<std::uint8_t> labels;  // the upright picture, row by row
  };
  const Case cases[] = {
      {"normal", WL_OUTPUT_TRANSFORM_NORMAL, false, 3, 2, {1, 2, 3, 4, 5, 6}},
      {"rows bottom to top", WL_OUTPUT_TRANSFORM_NORMAL, true, 3, 2, {4, 5, 6, 1, 2, 3}},
      // A panel turned a quarter: the frame is the picture turned back, so it is turned clockwise here.
      {"90", WL_OUTPUT_TRANSFORM_90, false, 2, 3, {4, 1, 5, 2, 6, 3}},
      {"180", WL_OUTPUT_TRANSFORM_180, false, 3, 2, {6, 5, 4, 3, 2, 1}},
      {"270", WL_OUTPUT_TRANSFORM_270, false, 2, 3, {3, 6, 2, 5, 1, 4}},
      {"flipped", WL_OUTPUT_TRANSFORM_FLIPPED, false, 3, 2, {3, 2, 1, 6, 5, 4}},
      {"flipped 90", WL_OUTPUT_TRANSFORM_FLIPPED_90, false, 2, 3, {1, 4, 2, 5, 3, 6}},
      {"flipped 180", WL_OUTPUT_TRANSFORM_FLIPPED_180, false, 3, 2, {4, 5, 6, 1, 2, 3}},
      {"flipped 270", WL_OUTPUT_TRANSFORM_FLIPPED_270, false, 2, 3, {6, 3, 5, 2, 4, 1}},
      {"90, rows bottom to top", WL_OUTPUT_TRANSFORM_90, true, 2, 3, {1, 4, 2, 5, 3, 6}},
      {"180, rows bottom to top", WL_OUTPUT_TRANSFORM_180, true, 3, 2, {3, 2, 1, 6, 5, 4}},
  };
  for (const Case& c : cases) {
    TestFrame frame = makeFrame(3, 2, WL_SHM_FORMAT_XBGR8888, "RGBX", labelled, 8);
    frame.view.transform = c.transform;
    frame.view.yInvert = c.yInvert;
    std::optional<Image> image = uprightImage(frame.view);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(image->width, c.width) << c.what;
    EXPECT_EQ(image->height, c.height) << c.what;
    std::vector<std::uint8_t> labels;
    for (const Rgb& px : colours(*image)) labels.push_back(px.r);
    EXPECT_EQ(labels, c.labels) << c.what;
  }
}

TEST(WaylandCapture, AreaAverage) {
  const Rgb k{0, 0, 0};
  struct Case {
    const char* what;
    Rows source;
    int toWidth, toHeight;
    Rows expected;
  };
  const Case cases[] = {
      // Scale 2: each point is the mean of its 2 x 2 block, halves rounded up.
      {"scale 2",
       {
           {{0, 10, 255}, {1, 20, 255}, {100, 0, 0}, {100, 0, 0}},
           {{2, 30, 255}, {3, 41, 254}, {100, 0, 0}, {104, 0, 3}},
       },
       2,
       1,
       {{{2, 25, 255}, {101, 0, 1}}}},
      {"scale 3",
       {
           {{0, 1, 255}, {1, 0, 255}, {2, 0, 255}},
           {{3, 0, 255}, {4, 0, 255}, {5, 0, 0}},
           {{6, 0, 0}, {7, 0, 0}, {8, 0, 0}},
       },
       1,
       1,
       {{{4, 0, 142}}}},
      // Scale 1.5: a point covers one whole source pixel, two halves and a quarter (2.25 pixels). One
      // bright source pixel per channel shows each weight: a corner (whole), the middle (a quarter in
      // every point) and an edge (half in each of two points).
      {"scale 1.5",
       {
           {{90, 0, 0}, k, {0, 0, 180}},
           {k, {0, 225, 0}, k},
           {k, k, k},
       },
       2,
       2,
       {
           {{40, 25, 0}, {0, 25, 80}},
           {{0, 25, 0}, {0, 25, 0}},
       }},
      {"edge pixel split between two points", {{k, {0, 0, 90}, k}}, 2, 1, {{{0, 0, 30}, {0, 0, 30}}}},
      // Scale 2 on each axis of a picture with an odd number of points.
      {"odd logical size at scale 2",
       {
           {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {8, 0, 0}, {200, 0, 0}, {0, 0, 0}},
           {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {8, 0, 0}, {0, 0, 0}, {200, 0, 0}},
       },
       3,
       1,
       {{{2, 0, 0}, {8, 0, 0}, {100, 0, 0}}}},
      // Factors that differ between the axes, and a scale below 1 (each pixel covers several points).
      {"2 across, 1 down", {{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {41, 0, 0}}}, 2, 1, {{{15, 0, 0}, {36, 0, 0}}}},
      {"scale 0.5",
       {{{10, 20, 30}, {40, 50, 60}}},
       4,
       2,
       {
           {{10, 20, 30}, {10, 20, 30}, {40, 50, 60}, {40, 50, 60}},
           {{10, 20, 30}, {10, 20, 30}, {40, 50, 60}, {40, 50, 60}},
       }},
  };
  for (const Case& c : cases) {
    const Image out = areaResample(imageOf(c.source), c.toWidth, c.toHeight);
    EXPECT_EQ(out.width, c.toWidth) << c.what;
    EXPECT_EQ(out.height, c.toHeight) << c.what;
    EXPECT_EQ(colours(out), flat(c.expected)) << c.what;
  }
}

TEST(WaylandCapture, AreaAverageKeepsAnEvenColourAtAnySize) {
  const Rgb colour{37, 201, 128};
  const std::array<int, 4> sizes[] = {{7, 5, 3, 2}, {9, 6, 6, 4}, {2160, 3, 1440, 2}, {5, 5, 2, 2},
                                      {3, 1, 1, 1}, {2, 2, 3, 3}, {4, 4, 4, 4}};
  for (const auto& [w, h, toW, toH] : sizes) {
    const Rows even(static_cast<std::size_t>(h), std::vector<Rgb>(static_cast<std::size_t>(w), colour));
    const Image out = areaResample(imageOf(even), toW, toH);
    EXPECT_EQ(colours(out), std::vector<Rgb>(static_cast<std::size_t>(toW * toH), colour))
        << w << 'x' << h << " -> " << toW << 'x' << toH;
  }
}

TEST(WaylandCapture, FrameToLogicalSize) {
  // A scale-2 output whose frame is stored bottom row first, in XBGR8888 (as GL renderers often hand out):
  // upright and averaged, one pixel per point.
  const Rows stored = {
      {{0, 0, 0}, {0, 0, 0}, {50, 60, 70}, {52, 60, 70}},  // the picture's bottom row
      {{0, 0, 0}, {4, 8, 12}, {50, 60, 70}, {52, 60, 70}},
      {{200, 0, 0}, {200, 0, 0}, {1, 2, 3}, {1, 2, 3}},
      {{200, 0, 0}, {200, 0, 0}, {1, 2, 3}, {1, 2, 5}},  // its top row
  };
  TestFrame frame = makeFrame(4, 4, WL_SHM_FORMAT_XBGR8888, "RGBX", flat(stored), 16);
  frame.view.yInvert = true;
  std::optional<Image> image = frameImage(frame.view, 2, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(colours(*image), (std::vector<Rgb>{{200, 0, 0}, {1, 2, 4}, {1, 2, 3}, {51, 60, 70}}));

  // At scale 1 the frame is the picture, whatever the transform did to the sizes.
  const std::vector<Rgb> pixels = pattern(3, 2);
  TestFrame plain = makeFrame(3, 2, WL_SHM_FORMAT_XRGB8888, "BGRX", pixels);
  std::optional<Image> same = frameImage(plain.view, 3, 2);
  ASSERT_TRUE(same);
  EXPECT_EQ(colours(*same), pixels);
  plain.view.transform = WL_OUTPUT_TRANSFORM_90;
  std::optional<Image> turned = frameImage(plain.view, 2, 3);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 2);
  EXPECT_EQ(turned->height, 3);
  EXPECT_EQ(colours(*turned), colours(*uprightImage(plain.view)));
}

}  // namespace
