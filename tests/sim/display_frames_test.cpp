// The simulated display over virtual time: frames, painted rectangles, blinking ones, captures of a
// rectangle, and the world shapes they are refused for.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/image.h"
#include "platform/sim/world.h"
#include "tests/support/program.h"

namespace {

using nlohmann::json;
using testing_support::writeTempFile;

using Colour = std::array<int, 3>;

void useWorld(const json& world) {
  unsetenv("SIM_JOURNAL");
  ASSERT_EQ(platform::sim::loadWorldForTesting(writeTempFile("world.json", world.dump())), "");
}

Colour pixel(const platform::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

// Sleeps to the virtual time (from the current one) and captures the whole display.
platform::Image captureAt(std::uint64_t us) {
  const std::uint64_t now = platform::monotonicUs();
  if (us > now) platform::sleepUs(static_cast<std::uint32_t>(us - now));
  std::optional<platform::Image> image = platform::displayCreateImage(platform::mainDisplayID());
  EXPECT_TRUE(image);
  return image ? *image : platform::Image{};
}

TEST(SimDisplayFrames, EachFrameShowsFromItsTimeUntilTheNext) {
  // Scale 2 with a display that does not start at the origin: rectangles are in global points.
  platform::Image picture{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 255)};
  std::fill_n(picture.rgba.begin(), 4 * 4, 7);  // the first 4 pixels of the top row
  auto png = platform::pngEncode(picture);
  ASSERT_TRUE(png);
  const std::string pictureFile = writeTempFile("frame.png", std::string(png->begin(), png->end()));
  useWorld({{"display",
             {{"bounds", {100, 50, 20, 10}},
              {"scale", 2},
              {"fill", {1, 2, 3}},
              {"frames",
               {{{"atUs", 1000}, {"fill", {10, 20, 30}}},
                {{"atUs", 2000}, {"rects", {{{"rect", {105, 52, 1.7, 1}}, {"fill", {0, 255, 0}}}}}},
                {{"atUs", 3000}, {"png", pictureFile}}}},
              {"blink", {{{"rect", {118, 59, 2, 1}}, {"fill", {9, 9, 9}}, {"everyUs", 500}}}}}}});
  struct Case {
    std::uint64_t at;
    int x, y;  // device pixel
    Colour colour;
  };
  const Case cases[] = {
      {0, 0, 0, {1, 2, 3}},             // before the first frame: the display's own fill
      {0, 36, 18, {9, 9, 9}},           // the blink is on for its first 500 us
      {500, 36, 18, {1, 2, 3}},         // and off for the next 500
      {999, 0, 0, {1, 2, 3}},           //
      {1000, 0, 0, {10, 20, 30}},       // the frame's fill from its time on
      {1000, 39, 19, {9, 9, 9}},        // blink on again
      {2000, 10, 4, {0, 255, 0}},       // a frame without a fill keeps the display's, rectangles painted over it
      {2000, 13, 5, {0, 255, 0}},       // 105 + 1.7 points end inside pixel 13
      {2000, 14, 4, {1, 2, 3}},         //
      {2000, 10, 6, {1, 2, 3}},         // 52 + 1 points end at pixel 6
      {2000, 9, 4, {1, 2, 3}},          //
      {3000, 3, 0, {7, 7, 7}},          // the picture
      {3000, 4, 0, {255, 255, 255}},    //
      {3500, 36, 18, {255, 255, 255}},  // blink off at 3500 (3500 / 500 is odd)
      {1000000, 0, 0, {7, 7, 7}},       // the last frame stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("t=" + std::to_string(c.at) + " pixel " + std::to_string(c.x) + "," + std::to_string(c.y));
    if (c.at < platform::monotonicUs()) useWorld(platform::sim::world().doc);  // restart the clock
    platform::Image image = captureAt(c.at);
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 20);
    EXPECT_EQ(pixel(image, c.x, c.y), c.colour);
  }
}

TEST(SimDisplayFrames, RectCaptureIsThatPartOfTheWholeCapture) {
  useWorld({{"display",
             {{"bounds", {-10, 0, 30, 20}},
              {"scale", 2},
              {"frames", {{{"atUs", 0}, {"rects", {{{"rect", {-8, 1, 3, 2}}, {"fill", {50, 60, 70}}}}}}}}}}});
  const platform::Image whole = captureAt(0);
  struct Case {
    platform::Rect rect;
    int x, y, width, height;  // expected device pixels of the whole capture
  };
  const Case cases[] = {
      {platform::rectMake(-10, 0, 30, 20), 0, 0, 60, 40},     {platform::rectMake(-9, 0.5, 4, 3), 2, 1, 8, 6},
      {platform::rectMake(-9.2, 0.2, 0.1, 0.1), 1, 0, 1, 1},   // a sliver touches one pixel
      {platform::rectMake(15, 15, 100, 100), 50, 30, 10, 10},  // cut at the far edges
      {platform::rectMake(-20, -20, 11, 21), 0, 0, 2, 2},      // and at the near ones
      {platform::rectMake(-5, 5, -2, -3), 6, 4, 4, 6},         // a negative size counts from the other side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.origin.x) + "," + std::to_string(c.rect.origin.y));
    auto part = platform::displayCreateImageOfRect(platform::mainDisplayID(), c.rect);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->width, c.width);
    ASSERT_EQ(part->height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(pixel(*part, x, y), pixel(whole, c.x + x, c.y + y)) << x << "," << y;
  }
  EXPECT_FALSE(platform::displayCreateImageOfRect(platform::mainDisplayID(), platform::rectMake(20, 0, 5, 5)));
  EXPECT_FALSE(platform::displayCreateImageOfRect(platform::mainDisplayID(), platform::rectMake(0, 0, 0, 5)));
}

TEST(SimDisplayFrames, BadFramesAreRefusedWithTheirReason) {
  struct Case {
    json display;
    std::string reason;
  };
  const Case cases[] = {
      {{{"frames", json::array({1})}}, "display.frames[0]: must be an object"},
      {{{"frames", json::object()}}, "display.frames: must be an array of frames"},
      {{{"frames", {{{"fill", {1, 2, 3}}}}}}, "display.frames[0]: needs atUs"},
      {{{"frames", {{{"atUs", -1}}}}}, "display.frames[0].atUs: is out of range"},
      {{{"frames", {{{"atUs", 5}}, {{"atUs", 4}}}}}, "display.frames[1].atUs: must not be earlier"},
      {{{"frames", {{{"atUs", 0}, {"fill", {1, 2}}}}}}, "display.frames[0].fill: must be an array of 3 integers"},
      {{{"frames", {{{"atUs", 0}, {"png", "missing.png"}}}}}, "display.frames[0].png: cannot read"},
      {{{"frames", {{{"atUs", 0}, {"rects", {{{"fill", {1, 2, 3}}}}}}}}}, "display.frames[0].rects[0]: needs a rect"},
      {{{"frames", {{{"atUs", 0}, {"rects", {{{"rect", {1, 2, 3}}}}}}}}},
       "display.frames[0].rects[0].rect: must be an array of 4 numbers"},
      {{{"blink", {{{"rect", {0, 0, 1, 1}}}}}}, "display.blink[0]: needs everyUs"},
      {{{"blink", {{{"rect", {0, 0, 1, 1}}, {"everyUs", 0}}}}}, "display.blink[0].everyUs: must be positive"},
      {{{"blink", {{"rect", {0, 0, 1, 1}}, {"everyUs", 5}}}}, "display.blink: must be an array"},
  };
  for (const Case& c : cases) {
    const std::string path = writeTempFile("broken.json", json{{"display", c.display}}.dump());
    const std::string error = platform::sim::loadWorldForTesting(path);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.display << " -> " << error;
  }
}

}  // namespace
