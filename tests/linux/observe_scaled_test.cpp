// observe on toolkits scaled on X11, where each reports positions in units of its own while clicks and
// screenshots are in screen pixels: GTK 3 and GTK 4 at GDK_SCALE=2, Qt 5 at QT_SCALE_FACTOR 1.5 and 2, and
// Chromium at a device scale factor of 2. The scale is judged from each window's X geometry; the
// environment variables here only make the toolkits scale. For each: the first observe after the window
// maps lists elements, every element's centre lies on that element (by the toolkit's own hit test, given
// points in its units, where it answers one in screen coordinates), and an action taken through an
// element's number is visibly taken.
#include "tests/linux/observe_apps_support.h"

namespace {

using namespace observe_apps;

// Screen pixels per toolkit unit of the application's widest top-level, from its X window's width:
// proves the toolkit took its scale setting, so that a test cannot pass on an unscaled window.
double measuredScale(pid_t pid) {
  auto app = applicationOf(pid);
  if (!app) return 0;
  double widest = 0;
  for (const ObjectRef& top : childrenOf(*app))
    if (auto box = extentsOf(top)) widest = std::max(widest, box->w);
  double window = 0;
  for (const XClient& c : stackedClients())
    if (c.pid == static_cast<std::uint32_t>(pid)) window = std::max(window, c.width);
  return widest > 0 ? window / widest : 0;
}

void expectScaledBy(pid_t pid, double scale) {
  // Decoration (a border, the window manager's frame) makes it a few percent off.
  const double measured = measuredScale(pid);
  std::printf("X window width / top-level width: %.3f\n", measured);
  EXPECT_NEAR(measured, scale, 0.05 * scale) << "the toolkit did not take its scale";
}

// Resizes the application's window (through the window manager, as a user would): at 2x a default
// window holds a text area covering more than half of the test's screen, which observe leaves out as
// layout.
void resizeWindow(pid_t pid, std::uint32_t width, std::uint32_t height) {
  xcb_connection_t* conn = platform::x11::connection();
  for (const XClient& c : stackedClients()) {
    if (c.pid != static_cast<std::uint32_t>(pid)) continue;
    const std::uint32_t size[] = {width, height};
    xcb_configure_window(conn, c.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  }
  xcb_flush(conn);
}

bool showsText(const json& e, const std::string& text) {
  return e["state"].get<std::string>().find(text) != std::string::npos;
}

TEST(ObserveScaled, Gtk3At2xOpensItsMenuByNumberAndListsItWhereItIsDrawn) {
  pid_t pid = startApp({"mousepad", "--disable-server"}, {"GDK_SCALE=2"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "mousepad at 2x");
  ASSERT_FALSE(elements.empty());
  expectScaledBy(pid, 2);
  expectCentresHit(pid, elements, true, 2);
  // The opened menu is a top-level without a client window of its own: it takes its process's scale.
  auto file = find(elements, "AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  clickOn(*file);
  auto saveAs = observeUntil(pid, [](const json& e) { return titled(e, "AXMenuItem", "Save As"); });
  ASSERT_TRUE(saveAs) << "the File menu's items are not listed";
  // Pressing an item by number proves the menu's positions (the toolkit's hit test from the main
  // window answers the window's own widgets under its first items). The dialog is a window of its own.
  clickOn(*saveAs);
  auto cancel = observeUntil(pid, [](const json& e) { return titled(e, "AXButton", "Cancel"); });
  ASSERT_TRUE(cancel) << "the Save As dialog is not listed";
  json dialog = json::array();
  for (const auto& e : observe(pid))
    if (e["role"] == "AXButton") dialog.push_back(e);
  expectCentresHit(pid, dialog, true, 2);
}

TEST(ObserveScaled, Gtk4At2xComputesFromClicksByNumber) {
  pid_t pid = startApp({"gnome-calculator"}, {"GDK_SCALE=2"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "gnome-calculator at 2x");
  ASSERT_FALSE(elements.empty());
  expectScaledBy(pid, 2);
  // GTK 4 answers hit tests in window coordinates only: the window under each centre, then the sum.
  expectCentresHit(pid, elements, false);
  for (const char* label : {"7", "+", "2", "="}) {
    auto e = find(elements, "AXButton", label);
    ASSERT_TRUE(e) << label;
    clickOn(*e);
  }
  EXPECT_TRUE(observeUntil(pid, [](const json& e) { return e["role"] == "AXTextArea" && showsText(e, "value=\"9\""); }))
      << "the display does not read 9";
}

TEST(ObserveScaled, Qt5AtFractionalAndWholeFactorsTakesTypedTextByNumber) {
  const struct {
    const char* factor;
    double scale;
  } cases[] = {{"1.5", 1.5}, {"2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + c.factor);
    pid_t pid = startApp({"featherpad"}, {std::string("QT_SCALE_FACTOR=") + c.factor});
    ASSERT_GT(pid, 0);
    Stopper stopper{pid};
    json elements = firstObserve(pid, "featherpad");
    ASSERT_FALSE(elements.empty());
    expectScaledBy(pid, c.scale);
    expectCentresHit(pid, elements, true, c.scale);
    resizeWindow(pid, 900, 600);
    auto area = observeUntil(pid, [](const json& e) { return e["role"] == "AXTextArea"; });
    ASSERT_TRUE(area);
    expectCentresHit(pid, observe(pid), true, c.scale);
    clickOn(*area);
    const std::string typed = std::string("typed at ") + c.factor;
    run({"type", typed});
    EXPECT_TRUE(observeUntil(pid, [&](const json& e) { return showsText(e, typed); }));
  }
}

TEST(ObserveScaled, BrowserAt2xPressesPageButtonsByNumber) {
  const std::string page = std::string("file://") + VELMORA_SOURCE_DIR + "/tests/linux/apps/page.html";
  const std::string profile = testing_support::tempDir() + "/chromium-scaled-profile";
  pid_t pid =
      startApp({"chromium", "--no-sandbox", "--force-renderer-accessibility", "--user-data-dir=" + profile,
                "--no-first-run", "--no-default-browser-check", "--password-store=basic", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic",
                "--force-device-scale-factor=2", "--window-size=640,420", "--window-position=40,30", page});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  EXPECT_FALSE(firstObserve(pid, "chromium at 2x").empty());
  auto greet = observeUntil(
      pid, [](const json& e) { return titled(e, "AXButton", "Greet"); }, 60);
  ASSERT_TRUE(greet);
  expectScaledBy(pid, 2);
  json elements = observe(pid);
  for (const char* wanted : {"Greet", "Clear", "Second section", "Name"})
    EXPECT_TRUE(find(elements, "", wanted)) << wanted;
  // Chromium scales its own controls but counts its page in device pixels, and its hit test mixes the
  // two: the window under each centre decides, and the press by number below.
  expectCentresHit(pid, elements, false);
  clickOn(*greet);
  EXPECT_TRUE(eventually([&] { return titleOf(pid).value_or("").find("greeted") != std::string::npos; }, 50));
}

}  // namespace
