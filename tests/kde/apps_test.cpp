// deskhand on KDE's compositor (headless kwin_wayland, scripts/desktop-session --kde) with real apps: GTK 3
// (gtk3-widget-factory, a header-bar window with its client-side shadow) and GTK 4 (gnome-calculator). The
// first observe after the window maps lists elements on the app's window as KWin places it; a click at an
// element's centre acts on it; typed text with characters of no keyboard layout arrives exactly; a screenshot
// shows a known pattern where KWin says its window is; activation moves KWin's focus between two apps.
// KWin's own view of the windows comes from the backend's window list, which this test program may read
// because the session's desktop entries name it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/kde_windows.h"
#include "tests/support/program.h"

namespace {

namespace wl = platform::wayland;
using nlohmann::json;
using testing_support::runProgram;
using testing_support::startedFrom;

template <typename Condition>
bool eventually(Condition condition, double seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// An app in a process group of its own, killed with it when the test lets go.
struct App {
  pid_t pid = -1;
  int input = -1;  // its standard input, kept open: the recording window ends at the end of its input
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() {
    if (input >= 0) close(input);
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

std::optional<wl::ToplevelWindow> windowOf(pid_t pid) {
  for (const auto& w : wl::kwinWindows().value_or(std::vector<wl::ToplevelWindow>{}))
    if (startedFrom(w.pid, pid) && w.content.size.width > 1) return w;
  return std::nullopt;
}

// Starts the app and waits until KWin lists a window of it; the first observe happens then.
void start(App& app, const std::vector<std::string>& args, std::int32_t& windowPid) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  app.pid = fork();
  if (app.pid == 0) {
    setpgid(0, 0);
    dup2(ends[0], 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ends[0]);
  app.input = ends[1];
  ASSERT_GT(app.pid, 0);
  ASSERT_TRUE(eventually([&] {
    auto w = windowOf(app.pid);
    if (w) windowPid = w->pid;
    return w.has_value();
  })) << args.front()
      << " showed no window";
}

// A PNG file as RGBA rows; nothing when it cannot be read.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
std::optional<Picture> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

json observe(std::int32_t pid) {
  auto result = runProgram("deskhand", {"observe", "--pid", std::to_string(pid), "--screenshot",
                                        testing_support::tempDir() + "/observe.png"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  json answer = json::parse(result.out, nullptr, false);
  if (!answer.is_object() || !answer.contains("elements")) return json::array();
  return answer["elements"];
}

std::string describe(const json& e) {
  std::ostringstream s;
  s << e["number"] << " " << e["role"].get<std::string>() << " '" << e["title"].get<std::string>() << "' at " << e["x"]
    << "," << e["y"] << " " << e["width"] << "x" << e["height"];
  return s.str();
}

// The first element of the role whose title starts with `title` (GTK 4 adds a button's description).
std::optional<json> find(const json& elements, const std::string& role, const std::string& title) {
  for (const auto& e : elements)
    if (e["role"] == role && e["title"].get<std::string>().rfind(title, 0) == 0) return e;
  return std::nullopt;
}

std::optional<json> observeUntil(std::int32_t pid, const std::function<bool(const json&)>& match) {
  for (int i = 0; i < 30; ++i) {
    for (const auto& e : observe(pid))
      if (match(e)) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::nullopt;
}

void deskhand(const std::vector<std::string>& args) {
  auto result = runProgram("deskhand", args);
  ASSERT_EQ(result.status, 0) << args.front() << ": " << result.out << result.err;
}

void clickOn(const json& e) {
  deskhand({"click", std::to_string(e["x"].get<double>() + e["width"].get<double>() / 2),
            std::to_string(e["y"].get<double>() + e["height"].get<double>() / 2)});
}

// Every element's centre lies on the app's window as KWin places it: a position counted from the wrong
// origin (the shadow's corner, or the frame's instead of the content's) falls off at the edges.
void expectOnTheWindow(const json& elements, const wl::ToplevelWindow& window) {
  const platform::Rect& r = window.content;
  int on = 0;
  for (const auto& e : elements) {
    const double x = e["x"].get<double>() + e["width"].get<double>() / 2;
    const double y = e["y"].get<double>() + e["height"].get<double>() / 2;
    const bool inside =
        x >= r.origin.x && y >= r.origin.y && x < r.origin.x + r.size.width && y < r.origin.y + r.size.height;
    EXPECT_TRUE(inside) << describe(e) << " lies off the window at " << r.origin.x << "," << r.origin.y << " "
                        << r.size.width << "x" << r.size.height;
    on += inside;
  }
  std::printf("elements on the window: %d/%zu\n", on, elements.size());
}

bool checked(const json& e) { return e["state"].get<std::string>().find("unselected") == std::string::npos; }

TEST(KdeApps, Gtk3FirstObserveLiesOnTheWindowAndAClickByCentreTogglesACheckBox) {
  App app;
  std::int32_t windowPid = 0;
  ASSERT_NO_FATAL_FAILURE(start(app, {"gtk3-widget-factory"}, windowPid));
  json elements = observe(windowPid);
  ASSERT_FALSE(elements.empty());
  expectOnTheWindow(elements, *windowOf(app.pid));
  auto box = find(elements, "AXCheckBox", "checkbutton");
  ASSERT_TRUE(box);
  const bool before = checked(*box);
  clickOn(*box);
  EXPECT_TRUE(observeUntil(windowPid, [&](const json& e) {
    return e["role"] == "AXCheckBox" && e["x"] == box->at("x") && e["y"] == box->at("y") && checked(e) != before;
  })) << "the check box did not change";
}

TEST(KdeApps, Gtk4ButtonsPressByCentre) {
  App app;
  std::int32_t windowPid = 0;
  ASSERT_NO_FATAL_FAILURE(start(app, {"gnome-calculator"}, windowPid));
  json elements = observe(windowPid);
  ASSERT_FALSE(elements.empty());
  expectOnTheWindow(elements, *windowOf(app.pid));
  for (const char* label : {"7", "+", "2", "="}) {
    auto e = find(elements, "AXButton", label);
    ASSERT_TRUE(e) << label;
    clickOn(*e);
  }
  EXPECT_TRUE(observeUntil(windowPid, [](const json& e) {
    return e["role"] == "AXTextArea" && e["state"].get<std::string>().find("value=\"9\"") != std::string::npos;
  })) << "the display does not read 9";
}

// KWin plays keys through its own layout (US here): letters on it go as its keys, the rest through the
// toolkit's Unicode entry. Read back from the entry's accessible value.
TEST(KdeInput, TextWithCharactersOfNoLayoutArrivesExactly) {
  App app;
  std::int32_t windowPid = 0;
  ASSERT_NO_FATAL_FAILURE(start(app, {"gtk3-widget-factory"}, windowPid));
  auto entry = observeUntil(windowPid, [](const json& e) { return e["role"] == "AXTextField"; });
  ASSERT_TRUE(entry);
  clickOn(*entry);
  deskhand({"key", "ctrl+a"});
  const std::string text = "Grüße ✓ Привет 😀 A~!";
  deskhand({"type", text});
  EXPECT_TRUE(observeUntil(windowPid,
                           [&](const json& e) {
                             return e["role"] == "AXTextField" &&
                                    e["state"].get<std::string>().find("value=\"" + text + "\"") != std::string::npos;
                           }))
      << "the entry does not read " << text;
}

// The recording GTK 3 window's log: one JSON object a line.
std::vector<json> records(const std::string& path) {
  std::vector<json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    json record = json::parse(line, nullptr, false);
    if (record.is_object()) out.push_back(std::move(record));
  }
  return out;
}

std::vector<json> ofType(const std::string& path, const std::string& type) {
  std::vector<json> out;
  for (auto& r : records(path))
    if (r["type"] == type) out.push_back(std::move(r));
  return out;
}

// Through KWin's fake input: buttons at the point asked (the recording window's own coordinates, under
// KWin's title bar), one toolkit scroll step per wheel step in the asked direction, a press kept across
// processes until another's mouse-up, and a modifier held by a killed program let go by the hub.
TEST(KdeInput, ButtonsWheelKeptPressAndReleaseAfterAKill) {
  const std::string log = testing_support::tempDir() + "/recorder.log";
  App app;
  std::int32_t windowPid = 0;
  ASSERT_NO_FATAL_FAILURE(
      start(app, {"python3", VELMORA_SOURCE_DIR "/tests/wayland/apps/key_recorder.py", log}, windowPid));
  std::optional<json> ready;
  ASSERT_TRUE(eventually([&] {
    auto lines = ofType(log, "ready");
    if (!lines.empty()) ready = lines.back();
    return ready.has_value();
  }));
  const auto frame = windowOf(app.pid)->content;
  const double top = frame.origin.y + frame.size.height - (*ready)["height"].get<double>();
  const auto& area = (*ready)["area"];
  const double ax = area[0].get<double>() + 100, ay = area[1].get<double>() + 50;
  auto at = [&](double x, double y) {
    return std::vector<std::string>{std::to_string(frame.origin.x + x), std::to_string(top + y)};
  };
  auto args = [&](std::vector<std::string> head, double x, double y) {
    for (auto& a : at(x, y)) head.push_back(a);
    return head;
  };

  deskhand(args({"right-click"}, ax, ay));
  deskhand(args({"scroll", "down", "2", "--at"}, ax, ay));
  deskhand(args({"scroll", "left", "1", "--at"}, ax, ay));
  deskhand(args({"mouse-down"}, ax, ay));
  deskhand(args({"move"}, ax + 20, ay + 10));
  deskhand(args({"mouse-up"}, ax + 20, ay + 10));
  ASSERT_TRUE(eventually([&] { return ofType(log, "button_release").size() >= 2; }, 10));
  const auto presses = ofType(log, "button_press");
  const auto releases = ofType(log, "button_release");
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0]["button"], 3);
  EXPECT_NEAR(presses[0]["x"].get<double>(), ax, 1);
  EXPECT_NEAR(presses[0]["y"].get<double>(), ay, 1);
  EXPECT_EQ(presses[1]["button"], 1);
  EXPECT_NEAR(releases[1]["x"].get<double>(), ax + 20, 1) << "the kept press did not drag to the move";
  double down = 0, left = 0;
  for (const auto& s : ofType(log, "scroll")) {
    down += s.value("dy", 0.0);
    left -= s.value("dx", 0.0);
  }
  // Three wheel steps per scroll step.
  EXPECT_DOUBLE_EQ(down, 6);
  EXPECT_DOUBLE_EQ(left, 3);

  // A program killed while it holds Shift: the next text is not shifted.
  pid_t holder = fork();
  if (holder == 0) {
    execl(testing_support::programPath("deskhand").c_str(), "deskhand", "hold-key", "shift", "10", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(eventually([&] { return !ofType(log, "key_press").empty(); }, 10)) << "Shift was never pressed";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  deskhand({"type", "q"});
  EXPECT_TRUE(eventually([&] {
    for (const auto& r : records(log))
      if (r["type"] == "text" && r.value("text", "") == "q") return true;
    return false;
  })) << "the text came shifted or not at all";
}

TEST(KdeCapture, ScreenshotShowsAKnownPatternWhereKWinPlacesItsWindow) {
  App app;
  std::int32_t windowPid = 0;
  ASSERT_NO_FATAL_FAILURE(start(app, {VELMORA_SOURCE_DIR "/tests/kde/apps/pattern.py"}, windowPid));
  const auto window = windowOf(app.pid);
  ASSERT_TRUE(window);
  const std::string path = testing_support::tempDir() + "/screen.png";
  struct Quadrant {
    double column, row;
    std::uint8_t red, green, blue;
  };
  const Quadrant quadrants[] = {{0, 0, 255, 0, 0}, {1, 0, 0, 200, 0}, {0, 1, 0, 0, 255}, {1, 1, 250, 200, 30}};
  // KWin decorates the undecorated window with its own title bar, above the 400x300 points it paints; the
  // frame geometry KWin tells holds both.
  const platform::Rect frame = window->content;
  const platform::Rect r{{frame.origin.x, frame.origin.y + frame.size.height - 300}, {400, 300}};
  ASSERT_EQ(frame.size.width, 400);
  std::string mismatch;
  // The window paints once mapped; a capture before its first frame shows the desktop there.
  const bool shown = eventually([&] {
    mismatch.clear();
    auto result = runProgram("deskhand", {"screenshot", path});
    if (result.status != 0) return mismatch = result.out, false;
    const std::optional<Picture> decoded = readPng(path);
    if (!decoded) return mismatch = "no picture", false;
    const Picture& image = *decoded;
    if (image.width != 1440 || image.height != 900) return mismatch = "not one pixel per point", false;
    for (const Quadrant& q : quadrants) {
      // Each quadrant's centre, and its corner pixels a point inside its edges: an offset or a scale shows there.
      for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, {0.02, 0.02}, {0.98, 0.98}}) {
        const int x = static_cast<int>(r.origin.x + (q.column + fx) * r.size.width / 2);
        const int y = static_cast<int>(r.origin.y + (q.row + fy) * r.size.height / 2);
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
        if (p[0] != q.red || p[1] != q.green || p[2] != q.blue || p[3] != 255) {
          mismatch = "window " + std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + " " +
                     std::to_string(r.size.width) + "x" + std::to_string(r.size.height) + "; at " + std::to_string(x) +
                     "," + std::to_string(y) + ": " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                     std::to_string(p[2]);
          return false;
        }
      }
    }
    return true;
  });
  EXPECT_TRUE(shown) << mismatch;
}

TEST(KdeWindows, ActivateMovesKWinsFocusBetweenTwoApps) {
  App factory, calculator;
  std::int32_t factoryPid = 0, calculatorPid = 0;
  ASSERT_NO_FATAL_FAILURE(start(factory, {"gtk3-widget-factory"}, factoryPid));
  ASSERT_NO_FATAL_FAILURE(start(calculator, {"gnome-calculator"}, calculatorPid));
  auto focused = [](pid_t pid) {
    auto w = windowOf(pid);
    return w && w->focused;
  };
  ASSERT_TRUE(eventually([&] { return focused(calculator.pid); })) << "the app started last is not in front";
  deskhand({"activate", "Widget Factory"});
  EXPECT_TRUE(eventually([&] { return focused(factory.pid) && !focused(calculator.pid); }));
  deskhand({"activate", "Calculator"});
  EXPECT_TRUE(eventually([&] { return focused(calculator.pid) && !focused(factory.pid); }));
}

}  // namespace
