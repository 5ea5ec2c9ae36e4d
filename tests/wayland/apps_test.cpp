// observe and act on real applications under sway, one per toolkit family: GTK 4 (gnome-calculator), a
// decorated GTK 3 window and its menus and file dialog (mousepad), a GTK 3 header-bar window tiled and
// floating (gtk3-widget-factory; floating, GTK 3 draws a shadow outside the window sway places), Qt 5
// (featherpad) and a browser (Chromium on Wayland, on a local page). For each: the first observe after the
// window maps lists elements, every element lies within the window sway shows under its centre and that
// window is the application's, and an action taken on an element by its number makes the application
// react. Toolkits on Wayland answer accessibility hit tests only relative to their own window, so the
// action is what proves a position.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wayland/sway_ipc.h"
#include "tests/linux/browser_support.h"
#include "tests/linux/observe_apps_support.h"
#include "tests/linux/office_support.h"
#include "tests/support/program.h"
#include "tests/wayland/session_support.h"

namespace {

namespace fs = std::filesystem;
namespace wl = platform::wayland;
using nlohmann::json;
using testing_support::runProgram;
using testing_support::startedFrom;
using wayland_test::Child;
using wayland_test::eventually;
using wayland_test::spawnChild;
using wayland_test::swayRequest;

// --- sway's view of the windows ---------------------------------------------------------------------

bool swayCommand(const std::string& command) {
  auto reply = swayRequest(wl::kSwayRunCommand, command);
  json results = json::parse(reply.value_or(""), nullptr, false);
  if (!results.is_array() || results.empty()) return false;
  for (const auto& r : results)
    if (!r.value("success", false)) return false;
  return true;
}

// A toplevel as sway lists it, with what the parsed list leaves out: floating windows stack above tiled
// ones, and a window's border reads "none" until sway has committed its first layout (the session's
// config gives every placed window a border).
struct Shown {
  wl::ToplevelWindow window;
  bool floating = false;
  bool placed = false;
};

void collectFacts(const json& node, bool floating, std::map<std::int64_t, std::pair<bool, bool>>& facts) {
  if (!node.is_object()) return;
  if (node.contains("shell")) facts[node.value("id", std::int64_t{0})] = {floating, node.value("border", "") != "none"};
  for (const char* key : {"nodes", "floating_nodes"})
    if (node.contains(key) && node[key].is_array())
      for (const auto& child : node[key])
        collectFacts(child, floating || std::strcmp(key, "floating_nodes") == 0, facts);
}

std::vector<Shown> shownWindows() {
  std::vector<Shown> out;
  json tree = wayland_test::swayTree();
  if (!tree.is_object()) return out;
  std::map<std::int64_t, std::pair<bool, bool>> facts;
  collectFacts(tree, false, facts);
  for (auto& w : wl::windowsFromTree(tree)) {
    if (!w.visible) continue;
    auto [floating, placed] = facts[w.id];
    out.push_back({std::move(w), floating, placed});
  }
  return out;
}

std::optional<Shown> placedWindowOf(pid_t pid) {
  for (auto& s : shownWindows())
    if (startedFrom(s.window.pid, pid) && s.placed && s.window.content.size.width > 1) return s;
  return std::nullopt;
}

bool inside(const platform::Rect& r, double x, double y) {
  return x >= r.origin.x && y >= r.origin.y && x < r.origin.x + r.size.width && y < r.origin.y + r.size.height;
}

// The topmost window whose content holds the point: floating windows lie above tiled ones, the focused
// one above the other floating ones, and later floating windows above earlier ones.
std::optional<Shown> windowUnder(double x, double y) {
  std::optional<Shown> best;
  auto rank = [](const Shown& s) { return (s.floating ? 2 : 0) + (s.floating && s.window.focused ? 1 : 0); };
  for (auto& s : shownWindows())
    if (inside(s.window.content, x, y) && (!best || rank(s) >= rank(*best))) best = s;
  return best;
}

std::string titleOf(pid_t pid) {
  auto w = placedWindowOf(pid);
  return w ? w->window.title : "";
}

// --- deskhand --------------------------------------------------------------------------------------

json observe(std::int32_t pid) {
  auto shot = testing_support::tempDir() + "/observe.png";
  auto result = runProgram("deskhand", {"observe", "--pid", std::to_string(pid), "--screenshot", shot});
  EXPECT_EQ(result.status, 0) << result.err;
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

// Every element of a list, one a line, for a failure's message.
std::string describeAll(const json& elements) {
  std::string out;
  for (const auto& e : elements) out += describe(e) + "\n";
  return out;
}

bool titled(const json& e, const std::string& role, const std::string& start) {
  return (role.empty() || e["role"] == role) && e["title"].get<std::string>().rfind(start, 0) == 0;
}

std::optional<json> find(const json& elements, const std::string& role, const std::string& titleStart) {
  for (const auto& e : elements)
    if (titled(e, role, titleStart)) return e;
  return std::nullopt;
}

std::pair<double, double> centre(const json& e) {
  return {e["x"].get<double>() + e["width"].get<double>() / 2, e["y"].get<double>() + e["height"].get<double>() / 2};
}

void run(const std::vector<std::string>& args) {
  auto result = runProgram("deskhand", args);
  ASSERT_EQ(result.status, 0) << args.front() << ": " << result.out << result.err;
}

void clickOn(const json& e) {
  auto [x, y] = centre(e);
  run({"click", std::to_string(x), std::to_string(y)});
}

// Every element lies on its application: the window sway shows under its centre is the app's, and the
// element lies within one of the app's windows (a position off by a decoration or a shadow shows at the
// edges; the main window's elements may lie under the app's own dialog).
void expectOnTheApp(pid_t pid, const json& elements) {
  int hits = 0;
  const std::vector<Shown> windows = shownWindows();
  for (const auto& e : elements) {
    auto [x, y] = centre(e);
    auto under = windowUnder(x, y);
    const bool onApp = under && startedFrom(under->window.pid, pid);
    EXPECT_TRUE(onApp) << (under ? "the window '" + under->window.title + "'" : std::string("no window")) << " under "
                       << describe(e);
    if (!onApp) continue;
    bool within = false;
    for (const Shown& w : windows) {
      if (!startedFrom(w.window.pid, pid)) continue;
      const platform::Rect& c = w.window.content;
      within = within || (e["x"].get<double>() >= c.origin.x - 1 && e["y"].get<double>() >= c.origin.y - 1 &&
                          e["x"].get<double>() + e["width"].get<double>() <= c.origin.x + c.size.width + 1 &&
                          e["y"].get<double>() + e["height"].get<double>() <= c.origin.y + c.size.height + 1);
    }
    EXPECT_TRUE(within) << describe(e) << " reaches out of the app's windows";
    hits += within;
  }
  std::printf("elements on the app's window: %d/%zu\n", hits, elements.size());
}

// A started application: the process we spawned and the one whose window sway shows.
struct App {
  Child process;  // owns it: the app's group is killed when the test lets go of it
  pid_t pid = -1;
  std::int32_t windowPid = 0;
};

// Starts an application and waits only until sway has placed its first window: the first observe
// happens then.
App startApp(const std::vector<std::string>& args, double seconds = 30) {
  App app;
  app.process = spawnChild(args);
  app.pid = app.process.pid;
  if (app.pid > 0 && eventually(
                         [&] {
                           auto w = placedWindowOf(app.pid);
                           if (w) app.windowPid = w->window.pid;
                           return w.has_value();
                         },
                         seconds))
    return app;
  return {};
}

json firstObserve(const App& app, const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  json elements = observe(app.windowPid);
  std::printf("%s: first observe after the window mapped: %zu elements in %.2f s\n", name.c_str(), elements.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return elements;
}

// An observe that listed what was looked for: the element, and everything listed with it.
struct Sighting {
  json element;
  json elements;
};

// Waits until an observe lists an element that `match` accepts.
std::optional<Sighting> observeUntil(std::int32_t pid, const std::function<bool(const json&)>& match, int tries = 30) {
  for (int i = 0; i < tries; ++i) {
    json elements = observe(pid);
    for (const auto& e : elements)
      if (match(e)) return Sighting{e, elements};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::nullopt;
}

bool fileHolds(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str().find(text) != std::string::npos;
}

// sway tiles every new window (its default); a floating window keeps the size the app asks for.
enum class Layout { tiled, floating };

std::string nameOf(Layout layout) { return layout == Layout::tiled ? "tiled" : "floating"; }

void PrintTo(Layout layout, std::ostream* out) { *out << nameOf(layout); }

// Floats the app's window when asked, and waits until sway has laid it out there and it holds still.
void arrange(const App& app, Layout layout) {
  if (layout == Layout::tiled) return;
  ASSERT_TRUE(swayCommand("[pid=" + std::to_string(app.windowPid) + "] floating enable"));
  std::optional<platform::Rect> last;
  ASSERT_TRUE(eventually(
      [&] {
        // Still means the same over a tenth of a second, longer than a relayout takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto w = placedWindowOf(app.pid);
        if (!w || !w->floating) return false;
        const platform::Rect now = w->window.content;
        const bool still = last && last->origin.x == now.origin.x && last->origin.y == now.origin.y &&
                           last->size.width == now.size.width && last->size.height == now.size.height;
        last = now;
        return still;
      },
      30));
}

// Tiled alone, a window fills the screen, and an editor's text area then covers more than half of it,
// which observe leaves out as layout (as it does on any platform for a maximised window). A terminal
// tiled beside it gives the app half the screen, as a user working in two windows has it.
App startNeighbour(Layout layout) {
  if (layout != Layout::tiled) return {};
  App neighbour = startApp({"foot"});
  EXPECT_GT(neighbour.pid, 0) << "no terminal to tile beside the app";
  return neighbour;
}

TEST(WaylandApps, Gtk4CalculatorFromTheFirstCallAndItsButtonsPressByNumber) {
  App app = startApp({"gnome-calculator"});
  ASSERT_GT(app.pid, 0);
  json elements = firstObserve(app, "gnome-calculator");
  ASSERT_FALSE(elements.empty());
  expectOnTheApp(app.pid, elements);
  for (const char* label : {"7", "+", "2", "="}) {
    auto e = find(elements, "AXButton", label);
    ASSERT_TRUE(e) << label;
    clickOn(*e);
  }
  auto shown = observeUntil(app.windowPid, [](const json& e) {
    return e["role"] == "AXTextArea" && e["state"].get<std::string>().find("value=\"9\"") != std::string::npos;
  });
  EXPECT_TRUE(shown) << "the display does not read 9";
}

TEST(WaylandApps, BrowserPageButtonAndFieldActByNumber) {
  App app = startApp(browser_test::chromiumOnTestPage());
  ASSERT_GT(app.pid, 0);
  // The page's tree comes after the window; the first observe already holds the browser's own controls.
  json elements = firstObserve(app, "chromium");
  EXPECT_FALSE(elements.empty());
  auto greet = observeUntil(
      app.windowPid, [](const json& e) { return titled(e, "AXButton", "Greet"); }, 60);
  ASSERT_TRUE(greet);
  expectOnTheApp(app.pid, greet->elements);
  observe_apps::expectLocalPageActs(greet->elements, [&] { return titleOf(app.pid); });
}

// LibreOffice over its GTK 3 plugin, which VCL draws into, tiled to the whole screen: its elements lie on
// its window, and the text typed into the document is made bold by "Bold" pressed by number and saved.
TEST(WaylandApps, WriterLiesOnItsWindowAndBoldByNumberIsSaved) {
  const fs::path target = fs::path(testing_support::tempDir()) / "bold-by-number.fodt";
  // A fresh profile makes LibreOffice start twice, which takes long on a loaded machine.
  App app = startApp(
      {"soffice", "-env:UserInstallation=" + observe_apps::officeProfileUrl(), "--writer", "--norestore", "--nologo"},
      120);
  ASSERT_GT(app.pid, 0);
  json elements = firstObserve(app, "writer");
  for (const char* control : {"File", "New", "Save", "Bold", "Italic", "Center"})
    EXPECT_TRUE(find(elements, "", control)) << control;
  expectOnTheApp(app.pid, elements);
  observe_apps::expectBoldByNumberSaved(app.windowPid, elements, target);
}

// The same apps tiled and floating: tiled, a window fills the screen and GTK 3 draws no shadow;
// floating, it keeps its own size and a GTK 3 header-bar window draws a shadow outside the window sway
// reports, inside the frame the toolkit reports.
class WaylandLaidOut : public testing::TestWithParam<Layout> {};

TEST_P(WaylandLaidOut, Gtk3DecoratedWindowOpensItsMenuAndSavesThroughItsDialog) {
  App neighbour = startNeighbour(GetParam());
  const fs::path target = fs::path(testing_support::tempDir()) / ("from-mousepad-" + nameOf(GetParam()) + ".txt");
  App app = startApp({"mousepad", "--disable-server"});
  ASSERT_GT(app.pid, 0);
  arrange(app, GetParam());
  json elements = firstObserve(app, "mousepad " + nameOf(GetParam()));
  ASSERT_FALSE(elements.empty());
  expectOnTheApp(app.pid, elements);
  auto text = find(elements, "AXTextArea", "");
  ASSERT_TRUE(text) << "the text area is not listed";
  clickOn(*text);
  run({"type", "saved by number"});
  auto file = find(elements, "AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  clickOn(*file);
  // The opened menu is a popup surface of its own, which sway does not list as a window.
  auto saveAs = observeUntil(app.windowPid, [](const json& e) { return titled(e, "AXMenuItem", "Save As"); });
  ASSERT_TRUE(saveAs) << "the File menu's items are not listed in\n" << describeAll(observe(app.windowPid));
  expectOnTheApp(app.pid, saveAs->elements);
  // GTK 3 takes a release within 500 ms of the press that opened a menu for the end of a press-drag
  // and leaves the item unactivated; an agent never clicks that fast, observe can answer sooner.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  clickOn(saveAs->element);
  // GTK 3 gives the file name field no name of its own (its label is a separate widget); the dialog
  // focuses it.
  auto name = observeUntil(app.windowPid, [](const json& e) {
    return e["role"] == "AXTextField" && e["state"].get<std::string>().rfind("focused", 0) == 0;
  });
  ASSERT_TRUE(name) << "the save dialog's name field is not listed in\n" << describeAll(observe(app.windowPid));
  expectOnTheApp(app.pid, name->elements);
  clickOn(name->element);
  run({"key", "ctrl+a"});
  run({"type", target.string()});
  run({"key", "return"});
  // A typed path can open the chooser's completion list, which takes the first Return.
  if (!eventually([&] { return fs::exists(target); }, 2)) run({"key", "return"});
  EXPECT_TRUE(eventually([&] { return fileHolds(target, "saved by number"); }, 10))
      << (fs::exists(target) ? "saved without the typed text" : "nothing saved");
}

TEST_P(WaylandLaidOut, Gtk3HeaderBarCheckBoxTogglesByNumber) {
  App app = startApp({"gtk3-widget-factory"});
  ASSERT_GT(app.pid, 0);
  arrange(app, GetParam());
  json elements = firstObserve(app, "gtk3-widget-factory " + nameOf(GetParam()));
  ASSERT_FALSE(elements.empty());
  EXPECT_TRUE(find(elements, "AXButton", "Close")) << "the header bar's own button is not listed";
  expectOnTheApp(app.pid, elements);
  auto box = find(elements, "AXCheckBox", "checkbutton");
  ASSERT_TRUE(box);
  const bool wasSelected = box->at("state").get<std::string>().find("unselected") == std::string::npos;
  clickOn(*box);
  auto after = observeUntil(app.windowPid, [&](const json& e) {
    if (e["role"] != "AXCheckBox" || e["x"] != box->at("x") || e["y"] != box->at("y")) return false;
    const bool selected = e["state"].get<std::string>().find("unselected") == std::string::npos;
    return selected != wasSelected;
  });
  EXPECT_TRUE(after) << "the check box did not change";
}

TEST_P(WaylandLaidOut, Qt5WindowTakesTypedTextByNumber) {
  App neighbour = startNeighbour(GetParam());
  App app = startApp({"featherpad"});
  ASSERT_GT(app.pid, 0);
  arrange(app, GetParam());
  json elements = firstObserve(app, "featherpad " + nameOf(GetParam()));
  ASSERT_FALSE(elements.empty());
  expectOnTheApp(app.pid, elements);
  auto area = find(elements, "AXTextArea", "");
  ASSERT_TRUE(area) << "the text area is not listed";
  clickOn(*area);
  run({"type", "hello from Qt"});
  EXPECT_TRUE(observeUntil(app.windowPid, [](const json& e) {
    return e["role"] == "AXTextArea" && e["state"].get<std::string>().find("hello from Qt") != std::string::npos;
  })) << "the text area does not hold the typed text";
}

INSTANTIATE_TEST_SUITE_P(TiledAndFloating, WaylandLaidOut, testing::Values(Layout::tiled, Layout::floating),
                         [](const testing::TestParamInfo<Layout>& info) { return nameOf(info.param); });

}  // namespace
