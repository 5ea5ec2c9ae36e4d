// More toolkits on KDE's compositor (headless kwin_wayland, scripts/desktop-session --kde): a GTK 3 window
// KWin decorates, with its menus and its file dialog (mousepad), Qt 5 (featherpad), a browser (Chromium on
// Wayland, on a local page) and LibreOffice Writer. For each: the first observe after the window maps lists
// elements that lie within the window KWin shows, and an element acted on by its number makes the app
// react. An open menu is a popup KWin places under its title; its items' centres must lie on them where
// KWin shows them, which a capture tells: the item under the pointer is highlighted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/kde/kde_support.h"
#include "tests/linux/browser_support.h"
#include "tests/linux/office_support.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using namespace kde_test;
using observe_apps::clickOn;
using observe_apps::find;
using observe_apps::observe;
using observe_apps::observeUntil;
using observe_apps::run;
using observe_apps::titled;

// Each element lies whole within one of the app's windows as KWin lists them (a point of slack for
// rounding): an origin off by a shadow or a title bar pushes the elements at the edges out.
void expectWithinTheApp(const json& elements, pid_t pid) {
  const auto windows = windowsOf(pid);
  int within = 0;
  for (const auto& e : elements) {
    const double x = e["x"].get<double>(), y = e["y"].get<double>();
    const double right = x + e["width"].get<double>(), bottom = y + e["height"].get<double>();
    bool in = false;
    for (const auto& w : windows) {
      const platform::Rect& c = w.content;
      in = in || (x >= c.origin.x - 1 && y >= c.origin.y - 1 && right <= c.origin.x + c.size.width + 1 &&
                  bottom <= c.origin.y + c.size.height + 1);
    }
    EXPECT_TRUE(in) << describe(e) << " reaches out of the app's windows";
    within += in;
  }
  std::printf("elements within the app's windows: %d/%zu\n", within, elements.size());
}

// The app's window as KWin lists it, when it has one.
std::string titleOf(pid_t pid) {
  auto w = windowOf(pid);
  return w ? w->title : "";
}

std::optional<Picture> capture() {
  const std::string path = testing_support::tempDir() + "/menu.png";
  if (testing_support::runProgram("deskhand", {"screenshot", path}).status != 0) return std::nullopt;
  return readPng(path);
}

std::uint32_t pixel(const Picture& p, int x, int y) {
  const std::uint8_t* v = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return v[0] << 16 | v[1] << 8 | v[2];
}

// The run of one colour through a point of the capture: the highlight of the item under the pointer
// fills the item's whole rectangle in one colour.
struct Band {
  int left = 0, top = 0, bottom = 0;  // inclusive
};

Band bandThrough(const Picture& p, int x, int y) {
  const std::uint32_t colour = pixel(p, x, y);
  Band band{x, y, y};
  while (band.left > 0 && pixel(p, band.left - 1, y) == colour) --band.left;
  while (band.top > 0 && pixel(p, x, band.top - 1) == colour) --band.top;
  while (band.bottom + 1 < p.height && pixel(p, x, band.bottom + 1) == colour) ++band.bottom;
  return band;
}

// Hovers the item's centre and compares the highlight GTK paints with the item's rectangle: where the
// popup shows the item, and so where a click on any part of it lands.
void expectMenuItemWhereThePopupShowsIt(const json& item) {
  auto [cx, cy] = centre(item);
  const double x = item["x"].get<double>(), y = item["y"].get<double>(), h = item["height"].get<double>();
  // Left of the label, inside the item: the highlight's colour there, not the text's.
  const int probeX = static_cast<int>(x) + 3, probeY = static_cast<int>(cy);
  auto before = capture();
  ASSERT_TRUE(before);
  run({"move", std::to_string(cx), std::to_string(cy)});
  std::optional<Picture> hovered;
  const bool highlighted = eventually(
      [&] {
        hovered = capture();
        return hovered && pixel(*hovered, probeX, probeY) != pixel(*before, probeX, probeY);
      },
      50);
  ASSERT_TRUE(highlighted) << "no highlight at " << probeX << "," << probeY << " with the pointer on "
                           << describe(item);
  const Band band = bandThrough(*hovered, probeX, probeY);
  std::printf("the popup highlights %s at %d,%d, %d high\n", item["title"].get<std::string>().c_str(), band.left,
              band.top, band.bottom - band.top + 1);
  // KWin tells no client where it put a popup, and GTK 3 reports a menu's items as if the popup's surface
  // began where its shadow-free frame does: they read the shadow (6 and 5 points with Adwaita) right of and
  // below where the popup shows them. Their centres still land on them.
  std::printf("listed %.0f,%.0f: %+.0f, %+.0f from the highlight\n", x, y, x - band.left, y - band.top);
  EXPECT_TRUE(cx >= band.left && cy >= band.top && cy <= band.bottom)
      << "the centre of " << describe(item) << " is off the item highlighted at " << band.left << "," << band.top
      << " to " << band.bottom;
  EXPECT_NEAR(band.bottom + 1 - band.top, h, 1) << describe(item);
}

// Starts the app, observes it once its window maps and expects what is listed on the window KWin shows.
json firstObserveOnTheWindow(App& app, const std::vector<std::string>& args, std::int32_t& windowPid, int tries = 200) {
  start(app, args, windowPid, tries);
  if (testing::Test::HasFatalFailure()) return json::array();
  json elements = observe_apps::firstObserve(windowPid, args.front().c_str());
  EXPECT_FALSE(elements.empty());
  if (auto window = windowOf(app.pid)) expectOnTheWindow(elements, *window);
  expectWithinTheApp(elements, app.pid);
  return elements;
}

TEST(KdeMatrix, Gtk3DecoratedWindowOpensItsMenuAndSavesThroughItsDialog) {
  const fs::path target = fs::path(testing_support::tempDir()) / "from-mousepad.txt";
  App app;
  std::int32_t windowPid = 0;
  json elements = firstObserveOnTheWindow(app, {"mousepad", "--disable-server"}, windowPid);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(observe_apps::typeIntoTheTextArea(elements, "saved by number"));
  auto file = find(elements, "AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  clickOn(*file);
  // The opened menu is a popup surface of its own, which KWin does not list as a window.
  auto saveAs = observeUntil(windowPid, [](const json& e) { return titled(e, "AXMenuItem", "Save As"); });
  ASSERT_TRUE(saveAs) << "the File menu's items are not listed";
  expectMenuItemWhereThePopupShowsIt(*saveAs);
  // GTK 3 takes a release within 500 ms of the press that opened a menu for the end of a press-drag
  // and leaves the item unactivated; an agent never clicks that fast, observe can answer sooner.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  clickOn(*saveAs);
  // GTK 3 gives the file name field no name of its own (its label is a separate widget); the dialog
  // focuses it.
  auto nameField = [](const json& e) {
    return e["role"] == "AXTextField" && e["state"].get<std::string>().rfind("focused", 0) == 0;
  };
  ASSERT_TRUE(observeUntil(windowPid, nameField)) << "the save dialog's name field is not listed";
  expectWithinTheApp(observe(windowPid), app.pid);
  observe_apps::saveThroughDialog(windowPid, nameField, target, "saved by number");
}

TEST(KdeMatrix, Qt5WindowTakesTypedTextByNumber) {
  App app;
  std::int32_t windowPid = 0;
  json elements = firstObserveOnTheWindow(app, {"featherpad"}, windowPid);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(observe_apps::typeIntoTheTextArea(elements, "hello from Qt"));
  EXPECT_TRUE(observeUntil(windowPid, [](const json& e) {
    return e["role"] == "AXTextArea" && e["state"].get<std::string>().find("hello from Qt") != std::string::npos;
  })) << "the text area does not hold the typed text";
}

TEST(KdeMatrix, BrowserPageButtonAndFieldActByNumber) {
  App app;
  std::int32_t windowPid = 0;
  // The page's tree comes after the window; the first observe already holds the browser's own controls.
  firstObserveOnTheWindow(app, browser_test::chromiumOnTestPage(), windowPid, 600);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(observeUntil(
      windowPid, [](const json& e) { return titled(e, "AXButton", "Greet"); }, 60));
  const json elements = observe(windowPid);
  expectWithinTheApp(elements, app.pid);
  observe_apps::expectLocalPageActs(elements, [&] { return titleOf(app.pid); });
}

// LibreOffice over its GTK 3 plugin, which VCL draws into: its elements lie on the window, and the text
// typed into the document is made bold by "Bold" pressed by number and saved.
TEST(KdeMatrix, WriterLiesOnItsWindowAndBoldByNumberIsSaved) {
  const fs::path target = fs::path(testing_support::tempDir()) / "bold-by-number.fodt";
  App app;
  std::int32_t windowPid = 0;
  json elements = firstObserveOnTheWindow(
      app,
      {"soffice", "-env:UserInstallation=" + observe_apps::officeProfileUrl(), "--writer", "--norestore", "--nologo"},
      windowPid, 600);
  ASSERT_FALSE(HasFatalFailure());
  for (const char* control : {"File", "New", "Save", "Bold", "Italic", "Center"})
    EXPECT_TRUE(find(elements, "", control)) << control;
  observe_apps::expectBoldByNumberSaved(windowPid, elements, target);
}

}  // namespace
