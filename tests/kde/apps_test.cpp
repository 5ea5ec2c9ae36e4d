// deskhand on KDE's compositor (headless kwin_wayland, scripts/desktop-session --kde) with real apps: GTK 3
// (gtk3-widget-factory, a header-bar window with its client-side shadow) and GTK 4 (gnome-calculator). The
// first observe after the window maps lists elements on the app's window as KWin places it; a click at an
// element's centre acts on it; typed text with characters of no keyboard layout arrives exactly; a screenshot
// shows a known pattern where KWin says its window is; activation moves KWin's focus between two apps.
// KWin's own view of the windows comes from the backend's window list, which this test program may read
// because the session's desktop entries name it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/kde_windows.h"
#include "tests/kde/kde_support.h"
#include "tests/support/program.h"

namespace {

using kde_test::App;
using kde_test::expectOnTheWindow;
using kde_test::Picture;
using kde_test::readPng;
using kde_test::start;
using kde_test::windowOf;
using nlohmann::json;
using observe_apps::clickOn;
using observe_apps::eventually;
using observe_apps::find;
using observe_apps::observe;
using observe_apps::observeUntil;
using observe_apps::run;
using testing_support::runProgram;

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
  run({"key", "ctrl+a"});
  const std::string text = "Grüße ✓ Привет 😀 A~!";
  run({"type", text});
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

  run(args({"right-click"}, ax, ay));
  run(args({"scroll", "down", "2", "--at"}, ax, ay));
  run(args({"scroll", "left", "1", "--at"}, ax, ay));
  run(args({"mouse-down"}, ax, ay));
  run(args({"move"}, ax + 20, ay + 10));
  run(args({"mouse-up"}, ax + 20, ay + 10));
  ASSERT_TRUE(eventually([&] { return ofType(log, "button_release").size() >= 2; }, 100));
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
  ASSERT_TRUE(eventually([&] { return !ofType(log, "key_press").empty(); }, 100)) << "Shift was never pressed";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  run({"type", "q"});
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
  run({"activate", "Widget Factory"});
  EXPECT_TRUE(eventually([&] { return focused(factory.pid) && !focused(calculator.pid); }));
  run({"activate", "Calculator"});
  EXPECT_TRUE(eventually([&] { return focused(calculator.pid) && !focused(factory.pid); }));
}

}  // namespace
