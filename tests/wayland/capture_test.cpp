// Capture and clipboard on a real sway session. deskhand screenshot against an independent capture (grim,
// through the same wlr-screencopy) of a still screen; screenshot-grid's crop and grid; observe's annotated
// screenshot; and read-clipboard against what wl-copy or an application's window offers (text of every
// size and kind, files, images, nothing, an owner that never answers).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/image.h"
#include "tests/wayland/session_support.h"

namespace {

using namespace wayland_test;

std::optional<platform::Image> readPng(const std::string& path) {
  auto bytes = platform::fileRead(path);
  if (!bytes) return std::nullopt;
  auto decoded = platform::pngDecode(*bytes);
  if (!decoded) return std::nullopt;
  return decoded->pixels;
}

// A binary portable pixmap (P6, maximum 255), as grim -t ppm writes it, as RGBA.
std::optional<platform::Image> readPpm(const std::string& path) {
  const std::string bytes = readFile(path);
  std::istringstream header(bytes);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  if (!header || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;  // one white space after the maximum
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (bytes.size() != start + pixels * 3) return std::nullopt;
  platform::Image image{width, height, std::vector<std::uint8_t>(pixels * 4, 255)};
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t c = 0; c < 3; ++c) image.rgba[i * 4 + c] = static_cast<std::uint8_t>(bytes[start + i * 3 + c]);
  return image;
}

std::optional<platform::Image> grim() {
  const std::string path = freshPath("grim.ppm");
  const ToolResult result = runTool({"grim", "-t", "ppm", path});
  EXPECT_EQ(result.status, 0) << result.out;
  return readPpm(path);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb pixel(const platform::Image& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

// The grid's and the badges' red, drawn at 85% or more over whatever was there.
bool red(const Rgb& p) { return p.r > 150 && p.g < 80 && p.b < 80; }

// A still screen: the recorder's window (its caret does not blink) on sway's background.
class StillScreen : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRecorder(rec));
    // Let the window's first frames reach the screen before any capture.
    std::optional<platform::Image> previous;
    ASSERT_TRUE(eventually([&] {
      auto now = grim();
      const bool same = now && previous && now->rgba == previous->rgba;
      previous = now;
      return same;
    }));
  }
  Recorder rec;
};

TEST_F(StillScreen, ScreenshotHasTheSamePixelsAsGrim) {
  const std::string path = freshPath("screenshot.png");
  const ToolResult result = runOurs("deskhand", {"screenshot", path});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(nlohmann::json::parse(result.out, nullptr, false), (nlohmann::json{{"success", true}, {"path", path}}));
  auto ours = readPng(path);
  auto theirs = grim();
  ASSERT_TRUE(ours);
  ASSERT_TRUE(theirs);
  const platform::Rect bounds = platform::displayBounds(platform::mainDisplayID());
  EXPECT_EQ(bounds.size.width, 1440);
  EXPECT_EQ(bounds.size.height, 900);
  EXPECT_EQ(ours->width, static_cast<int>(bounds.size.width));
  EXPECT_EQ(ours->height, static_cast<int>(bounds.size.height));
  ASSERT_EQ(ours->width, theirs->width);
  ASSERT_EQ(ours->height, theirs->height);
  std::size_t differing = 0;
  for (int y = 0; y < ours->height; ++y)
    for (int x = 0; x < ours->width; ++x) differing += !(pixel(*ours, x, y) == pixel(*theirs, x, y));
  EXPECT_EQ(differing, 0u);
  // Not blank: the window is in the picture.
  std::size_t distinct = 0;
  for (int y = 0; y < ours->height; ++y)
    for (int x = 0; x < ours->width; ++x) distinct += !(pixel(*ours, x, y) == pixel(*ours, 0, 0));
  EXPECT_GT(distinct, 1000u);
}

TEST_F(StillScreen, ScreenshotGridCropsAndDrawsTheGrid) {
  // Over the window's title bar, entry and click area; 3 x 3 cells of 100 x 80.
  const int left = 100, top = 10, width = 300, height = 240, cellWidth = 100, cellHeight = 80;
  const std::string path = freshPath("grid.png");
  const ToolResult result =
      runOurs("deskhand", {"screenshot-grid", path, "--region", std::to_string(left), std::to_string(top),
                           std::to_string(width), std::to_string(height), "--grid", "3"});
  ASSERT_EQ(result.status, 0) << result.out;
  auto grid = readPng(path);
  auto screen = grim();
  ASSERT_TRUE(grid);
  ASSERT_TRUE(screen);
  ASSERT_EQ(grid->width, width);
  ASSERT_EQ(grid->height, height);

  auto nearLine = [](int v, int cell, int distance) {
    for (int line = cell; line < 3 * cell; line += cell)
      if (std::abs(v - line) <= distance) return true;
    return false;
  };
  // Each label is centred in its cell: "R1C1" at 13 px is about 40 x 17.
  auto inLabel = [&](int x, int y) {
    return std::abs(x % cellWidth - cellWidth / 2) <= 40 && std::abs(y % cellHeight - cellHeight / 2) <= 20;
  };
  std::size_t compared = 0, differing = 0, lineRed = 0, lineTotal = 0;
  std::vector<std::size_t> labelRed(9, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p = pixel(*grid, x, y);
      if (inLabel(x, y)) {
        labelRed[static_cast<std::size_t>(y / cellHeight * 3 + x / cellWidth)] += red(p);
      } else if (nearLine(x, cellWidth, 0) || nearLine(y, cellHeight, 0)) {
        // The two-pixel lines at 100 and 200 across, 80 and 160 down cover the columns and rows just before.
        ++lineTotal;
        lineRed += red(p);
      } else if (!nearLine(x, cellWidth, 3) && !nearLine(y, cellHeight, 3)) {
        ++compared;
        differing += !(p == pixel(*screen, left + x, top + y));
      }
    }
  }
  EXPECT_EQ(lineRed, lineTotal) << "grid line pixels that are not red";
  EXPECT_GT(compared, 30000u);
  EXPECT_EQ(differing, 0u) << "pixels away from the grid that are not the screen's";
  for (std::size_t cell = 0; cell < labelRed.size(); ++cell)
    EXPECT_GT(labelRed[cell], 20u) << "no label in cell " << cell;
}

TEST_F(StillScreen, ObserveWritesTheScreenWithBadgesAtTheElements) {
  const std::string path = freshPath("observe.png");
  const ToolResult result = runOurs("deskhand", {"observe", "--screenshot", path});
  ASSERT_EQ(result.status, 0) << result.out;
  const nlohmann::json answer = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << result.out;
  EXPECT_EQ(answer.value("screenshotPath", ""), path);
  const nlohmann::json& elements = answer["elements"];
  ASSERT_TRUE(elements.is_array());
  ASSERT_FALSE(elements.empty()) << result.out;
  // The recorder's entry, where sway shows it: the badges are drawn from these places.
  const nlohmann::json& entry = rec.layout["entry"];
  bool entryListed = false;
  for (const auto& e : elements) {
    if (e.value("role", "") != "AXTextField") continue;
    entryListed = true;
    EXPECT_EQ(e["x"], rec.window.content.origin.x + entry[0].get<double>()) << e.dump();
    EXPECT_EQ(e["y"], rec.window.content.origin.y + entry[1].get<double>()) << e.dump();
    EXPECT_EQ(e["width"], entry[2]) << e.dump();
    EXPECT_EQ(e["height"], entry[3]) << e.dump();
  }
  EXPECT_TRUE(entryListed) << result.out;
  auto annotated = readPng(path);
  auto screen = grim();
  ASSERT_TRUE(annotated);
  ASSERT_TRUE(screen);
  ASSERT_EQ(annotated->width, screen->width);
  ASSERT_EQ(annotated->height, screen->height);

  // A badge is a disc of at most 30 px just above and left of its element's corner, pulled inside the
  // picture; its label and antialiasing reach a few pixels further.
  auto nearABadge = [&](int x, int y) {
    constexpr double kDiameter = 30, kReach = 12;
    for (const auto& e : elements) {
      double badgeLeft = std::max(0.0, e["x"].get<double>() - 2);
      if (badgeLeft + kDiameter > annotated->width) badgeLeft = annotated->width - kDiameter;
      const double badgeTop = std::max(0.0, std::min(e["y"].get<double>() - 2, annotated->height - kDiameter));
      if (x >= badgeLeft - kReach && x <= badgeLeft + kDiameter + kReach && y >= badgeTop - kReach &&
          y <= badgeTop + kDiameter + kReach)
        return true;
    }
    return false;
  };
  std::size_t differing = 0, strays = 0;
  for (int y = 0; y < annotated->height; ++y) {
    for (int x = 0; x < annotated->width; ++x) {
      if (pixel(*annotated, x, y) == pixel(*screen, x, y)) continue;
      ++differing;
      strays += !nearABadge(x, y);
    }
  }
  EXPECT_GT(differing, 0u) << "no badge was drawn";
  EXPECT_EQ(strays, 0u) << "pixels differ from the screen away from every badge";
}

// The mean of the source pixels a picture point covers, each weighed by how much of it lies inside: the
// reference for a capture taken at `scale` device pixels per point.
Rgb areaAverage(const platform::Image& device, double scale, int x, int y) {
  double sum[3] = {0, 0, 0}, weight = 0;
  const double left = x * scale, top = y * scale, right = left + scale, bottom = top + scale;
  for (int sy = static_cast<int>(top); sy < std::min<double>(bottom, device.height); ++sy) {
    const double h = std::min<double>(bottom, sy + 1) - std::max<double>(top, sy);
    for (int sx = static_cast<int>(left); sx < std::min<double>(right, device.width); ++sx) {
      const double w = (std::min<double>(right, sx + 1) - std::max<double>(left, sx)) * h;
      const Rgb p = pixel(device, sx, sy);
      sum[0] += p.r * w;
      sum[1] += p.g * w;
      sum[2] += p.b * w;
      weight += w;
    }
  }
  return {static_cast<int>(std::lround(sum[0] / weight)), static_cast<int>(std::lround(sum[1] / weight)),
          static_cast<int>(std::lround(sum[2] / weight))};
}

struct OutputCase {
  std::string setting;
  int width, height;  // the output's logical size: the screenshot's
  double scale;       // device pixels per point, which grim captures at
};

// Whatever the output's scale and transform, the screenshot is the screen as seen, at one pixel per point:
// rotated and flipped outputs as grim turns them, scaled ones averaged down from what grim captures.
TEST_F(StillScreen, ScreenshotOfScaledAndTurnedOutputs) {
  const OutputCase cases[] = {
      {"transform 90", 900, 1440, 1}, {"transform 180", 1440, 900, 1}, {"transform flipped-270", 900, 1440, 1},
      {"scale 2", 720, 450, 2},       {"scale 1.5", 960, 600, 1.5},    {"scale 2 transform 270", 450, 720, 2},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.setting);
    OutputSetting setting(c.setting);
    ASSERT_TRUE(setting.ok);
    ASSERT_TRUE(eventually([&] {
      const platform::Rect bounds = platform::displayBounds(platform::mainDisplayID());
      return bounds.size.width == c.width && bounds.size.height == c.height;
    })) << "the main display did not take the output's new size";
    std::optional<platform::Image> theirs;
    ASSERT_TRUE(eventually([&] {
      auto now = grim();
      const bool same = now && theirs && now->rgba == theirs->rgba;
      theirs = now;
      return same;
    })) << "the screen did not settle";
    const std::string path = freshPath("screenshot.png");
    const ToolResult result = runOurs("deskhand", {"screenshot", path});
    ASSERT_EQ(result.status, 0) << result.out;
    auto ours = readPng(path);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->width, c.width);
    ASSERT_EQ(ours->height, c.height);
    ASSERT_EQ(theirs->width, static_cast<int>(std::lround(c.width * c.scale)));
    ASSERT_EQ(theirs->height, static_cast<int>(std::lround(c.height * c.scale)));
    // Averaging may round either way: one level of difference is the same pixel.
    std::size_t differing = 0;
    for (int y = 0; y < ours->height; ++y) {
      for (int x = 0; x < ours->width; ++x) {
        const Rgb a = pixel(*ours, x, y);
        const Rgb b = c.scale == 1 ? pixel(*theirs, x, y) : areaAverage(*theirs, c.scale, x, y);
        differing += std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1;
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

// --- the clipboard

nlohmann::json readClipboard() {
  const ToolResult result = runOurs("deskhand", {"read-clipboard"});
  nlohmann::json answer = nlohmann::json::parse(result.out, nullptr, false);
  answer["status"] = result.status;
  return answer;
}

// The MIME types the clipboard offers now, as wl-paste lists them.
std::vector<std::string> offeredTypes() {
  const ToolResult result = runTool({"wl-paste", "--list-types"});
  std::vector<std::string> types;
  if (result.status != 0) return types;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) types.push_back(line);
  return types;
}

bool offers(const std::string& type) {
  for (const auto& t : offeredTypes())
    if (t == type) return true;
  return false;
}

// wl-copy serving the content as the type (its own text types when none is given) until it is ended.
Child copy(const std::string& content, const std::string& type = "") {
  SpawnOptions options;
  options.inputFile = testing_support::writeTempFile("clip", content);
  std::vector<std::string> args = {"wl-copy", "--foreground"};
  if (!type.empty()) args.insert(args.end(), {"--type", type});
  Child child = spawnChild(args, options);
  EXPECT_TRUE(eventually([&] { return offers(type.empty() ? "text/plain;charset=utf-8" : type); }))
      << "wl-copy offers nothing";
  return child;
}

bool clearClipboard() {
  return runTool({"wl-copy", "--clear"}).status == 0 && eventually([] { return offeredTypes().empty(); });
}

std::string pngBytes() {
  platform::Image image{4, 4, std::vector<std::uint8_t>(64, 200)};
  auto png = platform::pngEncode(image);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// The recorder's window owning the clipboard with one type (wl-copy adds its text types to any text/* type;
// GTK adds text/plain to STRING only). The compositor takes the selection only with the serial of an input event the
// window has had, newer than the current selection's, which a click gives it.
bool offerFromApp(Recorder& rec, const std::string& type, const std::string& content) {
  // A fresh serial: one older than the selection's would be refused.
  const platform::Point middle = areaMiddle(rec);
  const platform::Point point = globalPoint(rec, middle.x, middle.y);
  if (runOurs("deskhand", {"click", number(point.x), number(point.y)}).status != 0) return false;
  std::string line = "offer " + type + " ";
  for (unsigned char byte : content) {
    constexpr char kDigits[] = "0123456789abcdef";
    line += kDigits[byte >> 4];
    line += kDigits[byte & 15];
  }
  line += "\n";
  if (::write(rec.app.input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"offered"}).empty(); });
  const auto answers = ofTypes(rec.events, {"offered"});
  rec.events.clear();
  return !answers.empty() && answers[0].value("owner", false) && eventually([&] { return offers(type); });
}

struct ClipboardCase {
  std::string title;
  std::string content;
  std::string type;       // empty: wl-copy's own text types
  bool byApp;             // offered by the recorder's window alone, else by wl-copy
  std::string kind;       // the answer's content
  std::string text = {};  // for "text": the text read, when it is not what was copied
};

TEST(WaylandClipboard, ReadsTextAndTellsTheKindOfOtherContent) {
  std::string big(10 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
  const ClipboardCase cases[] = {
      {"ascii", "hello", "", false, "text"},
      {"unicode", "h\u00e9llo w\u00f6rld \u2713 \u65e5\u672c \U0001F600", "", false, "text"},
      {"10 MB", big, "", false, "text"},
      {"text/plain only", "gr\u00fc\u00df \u65e5", "text/plain", false, "text"},
      {"UTF8_STRING only", "na\u00efve", "UTF8_STRING", false, "text"},
      // Text comes first when it is offered too, as file managers do beside their file lists.
      {"text/uri-list with text types", "file:///tmp/a\n", "text/uri-list", false, "text"},
      {"text/uri-list alone", "file:///tmp/a\n", "text/uri-list", true, "files"},
      // GTK offers STRING's Latin-1 as text/plain too, which is not UTF-8 then.
      {"Latin-1 STRING", "caf\xe9", "STRING", true, "text", "caf\u00e9"},
      {"UTF-8 text/plain alone", "caf\u00e9 \u2713", "text/plain", true, "text"},
      {"image/png alone", pngBytes(), "image/png", true, "image"},
      {"gnome-copied-files", "copy\nfile:///tmp/a", "x-special/gnome-copied-files", false, "files"},
      {"image/png", pngBytes(), "image/png", false, "image"},
      {"image/tiff", "II*", "image/tiff", false, "image"},
      {"another type", "x", "application/x-example", false, "other"},
  };
  const nlohmann::json empty = {{"content", "empty"}, {"status", 0}};
  ASSERT_TRUE(clearClipboard());
  EXPECT_EQ(readClipboard(), empty) << "before anything was copied";
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  for (const ClipboardCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case from an empty clipboard, so that what is offered is this case's owner's alone.
    ASSERT_TRUE(clearClipboard());
    Child owner;
    if (c.byApp) {
      ASSERT_TRUE(offerFromApp(rec, c.type, c.content));
    } else {
      owner = copy(c.content, c.type);
    }
    const nlohmann::json answer = readClipboard();
    EXPECT_EQ(answer.value("status", -1), 0);
    EXPECT_EQ(answer.value("content", ""), c.kind);
    ASSERT_EQ(answer.contains("text"), c.kind == "text") << answer.dump().substr(0, 200);
    if (c.kind == "text") {
      const std::string text = answer["text"];
      const std::string& expected = c.text.empty() ? c.content : c.text;
      EXPECT_TRUE(text == expected) << text.size() << " bytes read, " << expected.size()
                                    << " expected: " << text.substr(0, 80);
    }
  }
  { Child owner = copy("gone with its owner"); }
  ASSERT_TRUE(eventually([] { return offeredTypes().empty(); }));
  EXPECT_EQ(readClipboard(), empty) << "after the owner ended";
  Child owner = copy("about to be cleared");
  ASSERT_TRUE(clearClipboard());
  EXPECT_EQ(readClipboard(), empty) << "after wl-copy --clear";
}

// A stopped owner never answers: the text is offered, and cannot be read; the read ends on its own.
TEST(WaylandClipboard, SilentOwnerGivesUnreadableText) {
  Child owner = copy("never delivered");
  ASSERT_EQ(::kill(owner.pid, SIGSTOP), 0);
  const nlohmann::json answer = readClipboard();
  ::kill(owner.pid, SIGCONT);
  EXPECT_EQ(answer.value("status", -1), 1) << answer.dump();
  const std::string expected = "Could not read the text on the clipboard.";
  EXPECT_EQ(answer.value("error", "").substr(0, expected.size()), expected) << answer.dump();
}

}  // namespace
