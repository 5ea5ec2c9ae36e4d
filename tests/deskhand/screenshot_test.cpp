// The screenshot command on the simulated desktop: picture size and pixels, file replacement, failures.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/image.h"
#include "tests/support/program.h"

namespace {

using testing_support::runSim;
using testing_support::tempDir;

std::string escaped(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out;
}

std::optional<platform::Image> readPng(const std::string& path) {
  auto bytes = platform::fileRead(path);
  if (!bytes) return std::nullopt;
  auto decoded = platform::pngDecode(*bytes);
  if (!decoded) return std::nullopt;
  return decoded->pixels;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

nlohmann::json displayWorld(double w, double h, double scale, std::vector<int> fill = {40, 80, 120}) {
  return {{"display", {{"bounds", {0, 0, w, h}}, {"scale", scale}, {"fill", fill}}}};
}

TEST(Screenshot, OnePixelPerPoint) {
  struct Case {
    double w, h, scale;
    int pw, ph;
  };
  const Case cases[] = {{1440, 900, 2, 1440, 900},
                        {1440, 900, 1, 1440, 900},
                        {1000.7, 600.2, 1, 1000, 600},
                        {1000.7, 600.2, 2, 1000, 600},
                        {801, 601, 1.5, 801, 601}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.scale));
    const std::string path = tempDir() + "/size.png";
    auto run = runSim("deskhand", {"screenshot", path}, displayWorld(c.w, c.h, c.scale));
    EXPECT_EQ(run.result.out, R"({"success":true,"path":")" + escaped(path) + "\"}\n");
    EXPECT_EQ(run.result.status, 0);
    auto image = readPng(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.pw);
    EXPECT_EQ(image->height, c.ph);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
      wrong +=
          image->rgba[i] != 40 || image->rgba[i + 1] != 80 || image->rgba[i + 2] != 120 || image->rgba[i + 3] != 255;
    }
    EXPECT_EQ(wrong, 0u) << "every pixel is the fill colour";
  }
}

TEST(Screenshot, DownscaleAveragesDevicePixels) {
  // A 2x picture of alternating black and white device columns: one point is their mean grey, which
  // a nearest-pixel copy would not give.
  platform::Image picture{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 255)};
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; x += 2) std::fill_n(&picture.rgba[(y * 40 + x) * 4], 3, 0);
  auto png = platform::pngEncode(picture);
  ASSERT_TRUE(png);
  const std::string pictureFile = tempDir() + "/stripes.png";
  ASSERT_TRUE(platform::fileWrite(pictureFile, *png));
  const std::string path = tempDir() + "/grey.png";
  auto run = runSim("deskhand", {"screenshot", path},
                    nlohmann::json{{"display", {{"bounds", {0, 0, 20, 10}}, {"scale", 2}, {"png", pictureFile}}}});
  ASSERT_EQ(run.result.status, 0) << run.result.out;
  auto image = readPng(path);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 20);
  for (int i = 0; i < 20 * 10; ++i) {
    EXPECT_NEAR(image->rgba[i * 4], 128, 1) << i;
    EXPECT_EQ(image->rgba[i * 4 + 3], 255);
  }
}

// Opaque pictures are compressed in strips of rows on several cores and joined into one stream; a
// picture of noise shows any byte lost or doubled at a strip's edge.
TEST(PngEncoding, RoundTripsExactly) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (auto [width, height] : {std::pair{1, 1}, {3, 127}, {640, 513}, {1440, 900}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    platform::Image picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
      // Runs of one colour between the noise, as on a screen.
      const std::uint8_t v = (i / 4) % 7 < 3 ? 200 : next();
      picture.rgba[i] = v;
      picture.rgba[i + 1] = next();
      picture.rgba[i + 2] = static_cast<std::uint8_t>(v ^ 0x5a);
      picture.rgba[i + 3] = 255;
    }
    auto png = platform::pngEncode(picture);
    ASSERT_TRUE(png);
    auto decoded = platform::pngDecode(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels.width, width);
    EXPECT_EQ(decoded->pixels.height, height);
    EXPECT_TRUE(decoded->pixels.rgba == picture.rgba);
  }
}

TEST(Screenshot, PathPrintedAsPassed) {
  const std::string path = tempDir() + "//./as-passed.png";
  auto run = runSim("deskhand", {"screenshot", path, "ignored"});
  EXPECT_EQ(run.result.out, R"({"success":true,"path":")" + escaped(path) + "\"}\n");
  EXPECT_TRUE(readPng(path));
}

TEST(Screenshot, ReplacesWhatIsAtThePath) {
  const std::string existing = tempDir() + "/existing.png";
  std::ofstream(existing) << "old contents that are not a picture";
  auto run = runSim("deskhand", {"screenshot", existing});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_TRUE(readPng(existing));

  // A link at the path is replaced by the picture; the file it pointed to is untouched.
  const std::string target = tempDir() + "/link-target.txt";
  std::ofstream(target) << "keep me";
  const std::string link = tempDir() + "/link.png";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  run = runSim("deskhand", {"screenshot", link});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(readPng(link));
  EXPECT_EQ(slurp(target), "keep me");

  // A name at the file system's 255-byte limit leaves no room to add to it: the temporary name is shorter.
  const std::string longName = tempDir() + "/" + std::string(251, 'n') + ".png";
  run = runSim("deskhand", {"screenshot", longName});
  EXPECT_EQ(run.result.status, 0) << run.result.out;
  EXPECT_TRUE(readPng(longName));

  // No temporary files are left beside the picture.
  int entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(tempDir()))
    entries += entry.path().filename().string().rfind(".existing.png", 0) == 0;
  EXPECT_EQ(entries, 0);
}

TEST(Screenshot, Failures) {
  const std::string failure = R"({"error":"Failed to capture screenshot"})"
                              "\n";
  const std::string missingDir = tempDir() + "/no-such-dir/shot.png";
  auto run = runSim("deskhand", {"screenshot", missingDir});
  EXPECT_EQ(run.result.out, failure);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_FALSE(std::filesystem::exists(missingDir));

  run = runSim("deskhand", {"screenshot", tempDir()});
  EXPECT_EQ(run.result.out, failure) << "a directory is not replaced";

  struct Case {
    const char* operation;
    bool fileMayExist;
  };
  for (const Case c : {Case{"capture", false}, {"bitmapContext", false}, {"pngWriter", false}, {"pngFinalize", true}}) {
    SCOPED_TRACE(c.operation);
    const std::string path = tempDir() + "/fail-" + c.operation + ".png";
    run = runSim("deskhand", {"screenshot", path}, nlohmann::json{{"fail", {c.operation}}});
    EXPECT_EQ(run.result.out, failure);
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.result.status, 1);
    if (!c.fileMayExist) {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

// What is at the path as lstat sees it (the file type bits), or 0 when nothing is.
mode_t typeAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

int entriesIn(const std::string& directory) {
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(directory)) ++entries;
  return entries;
}

// Each way of placing something at the path that a picture must not replace; false when this process may
// not make it (a device node needs privileges).
struct Occupant {
  const char* title;
  const char* name;
  bool (*make)(const std::string& path);
};

const Occupant kOccupants[] = {
    // Not a file that is there, but a name the JSON answer cannot spell: nothing may be created.
    {"name that is not UTF-8", "\xff\xfe.png", [](const std::string&) { return true; }},
    {"FIFO", "fifo.png", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
    {"directory", "dir.png", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }},
    {"socket", "sock.png",
     [](const std::string& path) {
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       if (path.size() >= sizeof address.sun_path) return false;
       std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
       const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
       close(fd);
       return bound;
     }},
    {"device node", "null.png",
     [](const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
};

struct PathCommand {
  const char* title;
  std::vector<std::string> (*args)(const std::string& path);
  std::string failure;
};

const PathCommand kPathCommands[] = {
    {"screenshot",
     [](const std::string& path) {
       return std::vector<std::string>{"screenshot", path};
     },
     "Failed to capture screenshot"},
    {"screenshot-grid",
     [](const std::string& path) {
       return std::vector<std::string>{"screenshot-grid", path, "--region", "0", "0", "10", "10"};
     },
     "Failed to capture screenshot"},
    {"observe --screenshot",
     [](const std::string& path) {
       return std::vector<std::string>{"observe", "--screenshot", path};
     },
     "Annotation/Screenshot pipeline failed"},
};

// A path whose name the answer could not report exactly, or that holds something other than a file or a
// link, gets the command's failure answer; what is there stays as it is and nothing is written beside it.
TEST(Screenshot, RefusesPathsItMayNotReplaceOrCannotName) {
  int made = 0;
  for (const PathCommand& command : kPathCommands) {
    for (const Occupant& occupant : kOccupants) {
      SCOPED_TRACE(std::string(command.title) + ", " + occupant.title);
      const std::string directory = tempDir() + "/occupied-" + std::to_string(++made);
      ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
      const std::string path = directory + "/" + occupant.name;
      if (!occupant.make(path)) {
        std::cout << "[ skipped: " << occupant.title << " cannot be made here ]\n";
        continue;
      }
      const mode_t before = typeAt(path);
      auto run = runSim("deskhand", command.args(path), nlohmann::json{{"trusted", true}});
      EXPECT_EQ(nlohmann::json::parse(run.result.out, nullptr, false), nlohmann::json({{"error", command.failure}}))
          << run.result.out;
      EXPECT_EQ(run.result.status, 1);
      EXPECT_EQ(typeAt(path), before);
      EXPECT_EQ(entriesIn(directory), before ? 1 : 0);
    }
  }
}

}  // namespace
