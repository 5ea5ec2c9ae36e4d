// observe on real applications of every toolkit family the product meets: a decorated GTK 3 window
// (mousepad), a GTK 3 header-bar window (gtk3-widget-factory), GTK 4 observed the moment its window
// maps (gnome-calculator) and its file dialog (gnome-text-editor), Qt 5 (featherpad) and a browser
// (Chromium on a local page). For each: the first observe after the window maps lists elements, the
// centre of every element lies on that element, and an action taken through an element's number makes
// the application react (a press, typing, a menu, a file saved through the application's own dialog).
#include "tests/linux/observe_apps_support.h"

namespace {

using namespace observe_apps;

TEST(ObserveApps, Gtk4CalculatorFromTheFirstCallAndItsButtonsPressByNumber) {
  pid_t pid = startApp({"gnome-calculator"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "gnome-calculator");
  ASSERT_FALSE(elements.empty());
  // GTK 4 answers hit tests in window coordinates only: the window under each centre decides.
  expectCentresHit(pid, elements, false);
  for (const char* label : {"7", "+", "2", "="}) {
    auto e = find(elements, "AXButton", label);
    ASSERT_TRUE(e) << label;
    clickOn(*e);
  }
  auto shown = observeUntil(pid, [](const json& e) {
    return e["role"] == "AXTextArea" && e["state"].get<std::string>().find("value=\"9\"") != std::string::npos;
  });
  EXPECT_TRUE(shown) << "the display does not read 9";
}

TEST(ObserveApps, Gtk3DecoratedWindowAtTheTruePositionSavesThroughItsDialog) {
  const fs::path target = fs::path(testing_support::tempDir()) / "from-mousepad.txt";
  pid_t pid = startApp({"mousepad", "--disable-server"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "mousepad");
  ASSERT_FALSE(elements.empty());
  expectCentresHit(pid, elements, true);
  auto text = find(elements, "AXTextArea", "");
  ASSERT_TRUE(text);
  clickOn(*text);
  run({"type", "saved by number"});
  auto file = find(elements, "AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  clickOn(*file);
  // The opened menu is a top-level of its own: observe must list its items.
  auto saveAs = observeUntil(pid, [](const json& e) { return titled(e, "AXMenuItem", "Save As"); });
  ASSERT_TRUE(saveAs) << "the File menu's items are not listed";
  clickOn(*saveAs);
  // GTK 3 gives the file name field no name of its own (its label is a separate widget); the
  // dialog focuses it.
  saveThroughDialog(
      pid,
      [](const json& e) {
        return e["role"] == "AXTextField" && e["state"].get<std::string>().rfind("focused", 0) == 0;
      },
      target, "saved by number");
}

TEST(ObserveApps, Gtk3HeaderBarShowsItsWindowButtonsAndTogglesByNumber) {
  pid_t pid = startApp({"gtk3-widget-factory"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "gtk3-widget-factory");
  ASSERT_FALSE(elements.empty());
  for (const char* control : {"Minimize", "Maximize", "Close"})
    EXPECT_TRUE(find(elements, "AXButton", control)) << control;
  expectCentresHit(pid, elements, true);
  auto box = find(elements, "AXCheckBox", "checkbutton");
  ASSERT_TRUE(box);
  const bool wasSelected = box->at("state").get<std::string>().find("unselected") == std::string::npos;
  clickOn(*box);
  auto after = observeUntil(pid, [&](const json& e) {
    if (e["role"] != "AXCheckBox" || e["x"] != box->at("x") || e["y"] != box->at("y")) return false;
    const bool selected = e["state"].get<std::string>().find("unselected") == std::string::npos;
    return selected != wasSelected;
  });
  EXPECT_TRUE(after) << "the check box did not change";
}

TEST(ObserveApps, Gtk4SaveDialogIsListedAndSavesAFile) {
  const fs::path target = fs::path(testing_support::tempDir()) / "from-text-editor.txt";
  pid_t pid = startApp({"gnome-text-editor", "--standalone"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "gnome-text-editor");
  ASSERT_FALSE(elements.empty());
  expectCentresHit(pid, elements, false);
  auto text = find(elements, "AXTextArea", "");
  ASSERT_TRUE(text);
  clickOn(*text);
  run({"type", "typed into GTK 4"});
  run({"key", "ctrl+s"});
  saveThroughDialog(
      pid, [](const json& e) { return titled(e, "AXTextField", "Name"); }, target, "typed into GTK 4");
}

TEST(ObserveApps, Qt5WindowTakesTypedTextByNumber) {
  // Qt reads the session's accessibility switch at start; the desktop has it on.
  pid_t pid = startApp({"featherpad"});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "featherpad");
  ASSERT_FALSE(elements.empty());
  expectCentresHit(pid, elements, true);
  std::optional<json> area;
  for (const auto& e : elements)
    if (e["role"] == "AXTextArea" || e["role"] == "AXTextField")
      if (!area || e["width"].get<double>() * e["height"].get<double>() >
                       area->at("width").get<double>() * area->at("height").get<double>())
        area = e;
  ASSERT_TRUE(area);
  clickOn(*area);
  run({"type", "hello from Qt"});
  EXPECT_TRUE(observeUntil(
      pid, [](const json& e) { return e["state"].get<std::string>().find("hello from Qt") != std::string::npos; }));
}

TEST(ObserveApps, BrowserPageButtonsLinksAndFieldsActByNumber) {
  const std::string page = std::string("file://") + VELMORA_SOURCE_DIR + "/tests/linux/apps/page.html";
  const std::string profile = testing_support::tempDir() + "/chromium-profile";
  pid_t pid = startApp({"chromium", "--no-sandbox", "--force-renderer-accessibility", "--user-data-dir=" + profile,
                        "--no-first-run", "--no-default-browser-check", "--password-store=basic", "--disable-gpu",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--disable-quic", "--window-size=900,700", "--window-position=100,80", page});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  // The page's tree comes after the window; the first observe already holds the browser's own controls.
  json elements = firstObserve(pid, "chromium");
  EXPECT_FALSE(elements.empty());
  auto greet = observeUntil(
      pid, [](const json& e) { return titled(e, "AXButton", "Greet"); }, 60);
  ASSERT_TRUE(greet);
  elements = observe(pid);
  json pageElements = json::array();
  for (const char* wanted : {"Greet", "Clear", "Second section", "Name"}) {
    auto e = find(elements, "", wanted);
    EXPECT_TRUE(e) << wanted;
    if (e) pageElements.push_back(*e);
  }
  // The page answers hit tests; the browser's own tab strip answers them with objects of other shapes.
  expectCentresHit(pid, elements, false);
  expectCentresHit(pid, pageElements, true);
  clickOn(*greet);
  EXPECT_TRUE(eventually([&] { return titleOf(pid).value_or("").find("greeted") != std::string::npos; }, 50));
  auto field = find(elements, "AXTextField", "Name");
  ASSERT_TRUE(field);
  clickOn(*field);
  run({"type", "abc"});
  EXPECT_TRUE(eventually([&] { return titleOf(pid).value_or("").find("typed abc") != std::string::npos; }, 50));
}

}  // namespace
