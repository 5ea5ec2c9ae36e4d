// observe, screenshot and activate on the headless GNOME desktop (scripts/desktop-session --gnome), where
// the window list, activation and capture go through our Shell extension. observe on a decorated GTK 3
// window (gtk3-widget-factory, which counts its extents from the corner of its whole surface, shadow
// included) and on GTK 4 (gtk4-widget-factory, from its frame) on the first call after the window maps:
// every element's centre lies on the element, as the window GNOME shows there and the toolkit's own hit
// test (asked in the toolkit's window coordinates, from the corner measured for each toolkit) say. The
// screenshot is the Shell's own capture; activate brings each of two apps to the front. Actions by number
// are in actions_test.cpp, input_test.cpp and, for Qt, a browser and LibreOffice, matrix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "tests/gnome/gnome_support.h"
#include "tests/linux/observe_apps_support.h"
#include "tests/support/program.h"

namespace {

using gnome_test::App;
using gnome_test::startApp;
using gnome_test::ToplevelWindow;
using nlohmann::json;
using observe_apps::describe;
using observe_apps::eventually;
using testing_support::runProgram;
namespace gn = platform::wayland::gnome;

// Which corner of its window a toolkit counts its accessible extents from on GNOME (measured with crops).
enum class Corner { surface, frame };

// Every element's centre lies on it: the topmost window there is the app's, the element lies within the
// app's frame, and the toolkit's own hit test at that point, asked relative to the corner it counts from,
// passes through the element, for at least `toolkitShare` of them. GTK 4.8's hit test answers wrongly
// below some containers (a header bar, a notebook's pages) although crops of the screen show the
// elements where observe puts them; a corner off by the shadow (61 and 55 points for gnome-calculator)
// would leave hardly any element hit.
void expectCentresOnTheirElements(const App& app, const json& elements, Corner corner, double toolkitShare = 1) {
  const std::optional<ToplevelWindow> window = gnome_test::windowOf(app.pid);
  ASSERT_TRUE(window);
  const platform::Rect from = corner == Corner::surface ? window->buffer.value() : window->content;
  auto accessible = observe_apps::applicationOf(app.pid);
  ASSERT_TRUE(accessible);
  int hits = 0;
  for (const auto& e : elements) {
    auto [x, y] = observe_apps::centre(e);
    const auto under = gnome_test::windowUnder(x, y);
    const bool onApp = under && gnome_test::startedFrom(under->pid, app.pid);
    const platform::Rect& f = window->content;
    const bool within = e["x"].get<double>() >= f.origin.x - 1 && e["y"].get<double>() >= f.origin.y - 1 &&
                        e["x"].get<double>() + e["width"].get<double>() <= f.origin.x + f.size.width + 1 &&
                        e["y"].get<double>() + e["height"].get<double>() <= f.origin.y + f.size.height + 1;
    const bool toolkit = observe_apps::toolkitHits(*accessible, e, 1, {from.origin.x, from.origin.y});
    EXPECT_TRUE(onApp) << (under ? "the window '" + under->title + "'" : std::string("no window")) << " under "
                       << describe(e);
    EXPECT_TRUE(within) << describe(e) << " reaches out of the app's frame";
    if (!toolkit) std::printf("the toolkit finds something else under %s\n", describe(e).c_str());
    hits += onApp && within && toolkit;
  }
  std::printf("centres on their elements: %d/%zu\n", hits, elements.size());
  EXPECT_GE(hits, toolkitShare * double(elements.size())) << "too few centres where the toolkit finds their element";
}

TEST(GnomeApps, DecoratedGtk3WindowFromTheFirstCall) {
  App app;
  ASSERT_TRUE(startApp(app, {"gtk3-widget-factory"}));
  json elements = observe_apps::firstObserve(app.pid, "gtk3-widget-factory");
  ASSERT_FALSE(elements.empty());
  // The header bar's own button and a check box of the first page.
  EXPECT_TRUE(observe_apps::find(elements, "AXButton", "Close")) << "the header bar's button is not listed";
  EXPECT_TRUE(observe_apps::find(elements, "AXCheckBox", "checkbutton")) << "the first page's check box is not listed";
  expectCentresOnTheirElements(app, elements, Corner::surface);
}

TEST(GnomeApps, Gtk4WindowFromTheFirstCall) {
  App app;
  ASSERT_TRUE(startApp(app, {"gtk4-widget-factory"}));
  json elements = observe_apps::firstObserve(app.pid, "gtk4-widget-factory");
  ASSERT_FALSE(elements.empty());
  EXPECT_TRUE(observe_apps::find(elements, "AXCheckBox", "checkbutton")) << "the first page's check box is not listed";
  // Maximised (its default size is larger than the screen): frame and surface are the same, and only the
  // toolkit's own hit test could tell wrong places, which it cannot below its notebook.
  expectCentresOnTheirElements(app, elements, Corner::frame, 0);
}

TEST(GnomeApps, Gtk4CalculatorFromTheFirstCall) {
  App app;
  ASSERT_TRUE(startApp(app, {"gnome-calculator"}));
  json elements = observe_apps::firstObserve(app.pid, "gnome-calculator");
  ASSERT_FALSE(elements.empty());
  for (const char* label : {"7", "+", "="}) EXPECT_TRUE(observe_apps::find(elements, "AXButton", label)) << label;
  // Its header bar's buttons are among those GTK's hit test misses.
  expectCentresOnTheirElements(app, elements, Corner::frame, 0.75);
}

// --- the screen

// The Shell's own capture of the whole screen, through its Screenshot service, which answers callers that
// own one of a few names (org.gnome.Screenshot among them).
std::optional<platform::Image> shellCapture() {
  const std::string path = testing_support::tempDir() + "/shell-capture.png";
  const std::string script =
      "import sys\n"
      "from gi.repository import Gio, GLib\n"
      "bus = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
      "bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'RequestName',\n"
      "              GLib.Variant('(su)', ('org.gnome.Screenshot', 4)), None, 0, 2000, None)\n"
      "ok, = bus.call_sync('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot', 'org.gnome.Shell.Screenshot',\n"
      "                    'Screenshot', GLib.Variant('(bbs)', (False, False, sys.argv[1])), None, 0, 5000,\n"
      "                    None).unpack()[:1]\n"
      "sys.exit(0 if ok else 1)\n";
  std::filesystem::remove(path);
  const std::string file = testing_support::writeTempFile("shell_capture.py", script);
  const int status = std::system(("/usr/bin/python3 " + file + " " + path).c_str());
  if (status != 0) {
    ADD_FAILURE() << "the Shell's Screenshot service did not capture (status " << status << ")";
    return std::nullopt;
  }
  auto bytes = platform::fileRead(path);
  if (!bytes) return std::nullopt;
  auto decoded = platform::pngDecode(*bytes);
  if (!decoded) return std::nullopt;
  return std::move(decoded->pixels);
}

std::optional<platform::Image> deskhandCapture() {
  const std::string path = testing_support::tempDir() + "/deskhand-capture.png";
  const auto result = runProgram("deskhand", {"screenshot", path});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  auto bytes = platform::fileRead(path);
  if (!bytes) return std::nullopt;
  auto decoded = platform::pngDecode(*bytes);
  if (!decoded) return std::nullopt;
  return std::move(decoded->pixels);
}

TEST(GnomeScreen, ScreenshotIsTheShellsOwnCapture) {
  App app;
  ASSERT_TRUE(startApp(app, {"gtk3-widget-factory"}));
  // A still screen: the window drawn, nothing blinking under the pointer.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::optional<platform::Image> ours = deskhandCapture();
  std::optional<platform::Image> shell = shellCapture();
  ASSERT_TRUE(ours && shell);
  ASSERT_EQ(ours->width, 1440);
  ASSERT_EQ(ours->height, 900);
  ASSERT_EQ(shell->width, ours->width);
  ASSERT_EQ(shell->height, ours->height);
  // The same pixels, but for what changed between the two captures (a text cursor's blink, the clock).
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 3 < ours->rgba.size(); i += 4) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(ours->rgba[i + c] - shell->rgba[i + c]));
    differing += most > 8;
  }
  const double share = double(differing) / (ours->width * ours->height);
  std::printf("pixels differing from the Shell's capture: %zu (%.3f %%)\n", differing, 100 * share);
  EXPECT_LT(share, 0.005);
}

// --- activation

bool inFront(pid_t pid) {
  std::vector<ToplevelWindow> shown = gnome_test::shownWindows();
  return !shown.empty() && gnome_test::startedFrom(shown.back().pid, pid) && shown.back().focused;
}

TEST(GnomeActivate, BringsEachOfTwoAppsToTheFront) {
  App factory, calculator;
  ASSERT_TRUE(startApp(factory, {"gtk3-widget-factory"}));
  ASSERT_TRUE(startApp(calculator, {"gnome-calculator"}));
  for (int round = 0; round < 2; ++round) {
    for (auto [name, app] : {std::pair<const char*, App*>{"Widget Factory", &factory}, {"Calculator", &calculator}}) {
      const auto result = runProgram("deskhand", {"activate", name});
      EXPECT_EQ(result.status, 0) << name << ": " << result.out << result.err;
      EXPECT_TRUE(eventually([&] { return inFront(app->pid); }, 50)) << name << " is not in front";
    }
  }
}

// --- the clipboard, owned by the shell itself through the extension's SetClipboard

nlohmann::json readClipboard() {
  const auto result = runProgram("deskhand", {"read-clipboard"});
  nlohmann::json answer = nlohmann::json::parse(result.out, nullptr, false);
  answer["status"] = result.status;
  return answer;
}

TEST(GnomeClipboard, ReadsWhatTheClipboardHolds) {
  struct Case {
    const char* type;
    std::string content;
    const char* kind;
  };
  const Case cases[] = {
      {"text/plain;charset=utf-8", "h\u00e9llo w\u00f6rld \u2713 \U0001F600", "text"},
      {"text/plain", "gr\u00fc\u00df", "text"},
      {"UTF8_STRING", "na\u00efve", "text"},
      {"text/uri-list", "file:///tmp/a\n", "files"},
      {"image/png", "\x89PNG", "image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(gn::setClipboard(c.type, c.content));
    const nlohmann::json answer = readClipboard();
    EXPECT_EQ(answer.value("status", -1), 0);
    EXPECT_EQ(answer.value("content", ""), c.kind) << answer.dump();
    if (std::string(c.kind) == "text") {
      EXPECT_EQ(answer.value("text", ""), c.content);
    }
  }
}

// --- what each call costs (printed, not asserted)

double medianMs(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

template <typename Call>
double timeMedian(Call call, int times = 11) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return medianMs(ms);
}

// Other programs of the session get nothing: the same call from gdbus is refused, ours is answered.
TEST(GnomeShellExtension, AnswersOnlyOurPrograms) {
  std::string out;
  FILE* pipe = popen(
      "gdbus call --session --dest org.velmora.Desktop --object-path /org/velmora/Desktop "
      "--method org.velmora.Desktop.ListWindows 2>&1",
      "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  EXPECT_NE(pclose(pipe), 0) << out;
  EXPECT_NE(out.find("AccessDenied"), std::string::npos) << out;
  EXPECT_TRUE(gn::listWindows());
}

TEST(GnomeShellExtension, AnswersEachCallInTime) {
  App app;
  ASSERT_TRUE(startApp(app, {"gtk3-widget-factory"}));
  EXPECT_EQ(gn::extensionShortfall(), "");
  const double list = timeMedian([] { EXPECT_TRUE(gn::listWindows()); });
  const double shot = timeMedian([] { EXPECT_TRUE(gn::screenshot(platform::rectMake(0, 0, 1440, 900))); });
  const double command = timeMedian([] {
    const auto result = runProgram("deskhand", {"screenshot", testing_support::tempDir() + "/timed.png"});
    EXPECT_EQ(result.status, 0);
  });
  const double observe = timeMedian([&] { EXPECT_FALSE(observe_apps::observe(app.pid).empty()); }, 5);
  std::printf(
      "median ListWindows %.1f ms, Screenshot (1440x900 PNG) %.1f ms, deskhand screenshot %.1f ms, "
      "observe gtk3-widget-factory %.0f ms\n",
      list, shot, command, observe);
}

}  // namespace
