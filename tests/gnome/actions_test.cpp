// Acting by number on the headless GNOME desktop, as an agent does: observe lists the elements, a click
// lands on an element's centre through the input hub's Mutter session, and the app takes the action. The
// calculator's buttons (GTK 4); text with characters that no key of the layout types, typed into
// mousepad's text area (GTK 3) exactly; mousepad's menus, a submenu and the save dialog, and a combo
// box's list in gtk3-widget-factory, each item picked by its number where it lies on the popup GNOME
// shows it in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/gnome/gnome_support.h"
#include "tests/linux/observe_apps_support.h"
#include "tests/support/program.h"

namespace {

using gnome_test::App;
using gnome_test::startApp;
using nlohmann::json;
using namespace observe_apps;

TEST(GnomeActions, CalculatorButtonsPressByNumber) {
  App app;
  ASSERT_TRUE(startApp(app, {"gnome-calculator"}));
  json elements = firstObserve(app.pid, "gnome-calculator");
  ASSERT_FALSE(elements.empty());
  for (const char* label : {"7", "+", "2", "="}) {
    auto e = find(elements, "AXButton", label);
    ASSERT_TRUE(e) << label;
    clickOn(*e);
  }
  auto shown = observeUntil(app.pid, [](const json& e) {
    return e["role"] == "AXTextArea" && e["state"].get<std::string>().find("value=\"9\"") != std::string::npos;
  });
  EXPECT_TRUE(shown) << "the display does not read 9";
}

// Text goes in by the text area's number, exactly, characters from no layout included.
TEST(GnomeActions, TextWithCharactersFromNoLayoutArrivesExactly) {
  const std::string text = "typed by number: Grüße ✓ Привет";
  App app;
  ASSERT_TRUE(startApp(app, {"mousepad", "--disable-server"}));
  json elements = firstObserve(app.pid, "mousepad");
  ASSERT_FALSE(elements.empty());
  auto area = find(elements, "AXTextArea", "");
  ASSERT_TRUE(area) << "the text area is not listed";
  clickOn(*area);
  run({"type", text});
  auto typed = observeUntil(app.pid, [&](const json& e) {
    return e["role"] == "AXTextArea" &&
           e["state"].get<std::string>().find("value=" + json(text).dump()) != std::string::npos;
  });
  EXPECT_TRUE(typed) << "the text area does not hold exactly what was typed";
}

// Every menu item observe lists lies within a popup that GNOME shows for the app.
void expectMenuItemsOnPopups(const App& app) {
  const auto popups = gnome_test::popupsOf(app.pid);
  EXPECT_FALSE(popups.empty()) << "GNOME shows no popup of the app";
  for (const auto& e : observe(app.pid)) {
    if (e["role"] != "AXMenuItem") continue;
    bool within = false;
    for (const platform::Rect& p : popups)
      within = within || (e["x"].get<double>() >= p.origin.x && e["y"].get<double>() >= p.origin.y &&
                          e["x"].get<double>() + e["width"].get<double>() <= p.origin.x + p.size.width &&
                          e["y"].get<double>() + e["height"].get<double>() <= p.origin.y + p.size.height);
    EXPECT_TRUE(within) << describe(e) << " lies on no popup of the app";
  }
}

// Opens an item of an open menu (or of the menu bar) by its number once observe lists it.
void pickMenuItem(const App& app, const std::string& role, const std::string& title) {
  auto item = observeUntil(app.pid, [&](const json& e) { return titled(e, role, title); });
  ASSERT_TRUE(item) << "'" << title << "' is not listed";
  if (role == "AXMenuItem") expectMenuItemsOnPopups(app);
  // GTK 3 takes a release within 500 ms of the press that opened a menu for the end of a press-drag and
  // leaves the item unactivated; an agent never clicks that fast, observe can answer sooner.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  clickOn(*item);
}

// The line ending picked from Document > Line Ending shows in the saved file, so each of the three items
// (a menu bar's menu, a submenu, a radio item in it) and Save As took its click.
TEST(GnomeActions, MenuSubmenuAndDialogItemsActByNumber) {
  const std::filesystem::path target = std::filesystem::path(testing_support::tempDir()) / "from-gnome-menus.txt";
  App app;
  ASSERT_TRUE(startApp(app, {"mousepad", "--disable-server"}));
  json elements = firstObserve(app.pid, "mousepad");
  auto area = find(elements, "AXTextArea", "");
  ASSERT_TRUE(area) << "the text area is not listed";
  clickOn(*area);
  run({"type", "one"});
  run({"key", "return"});
  run({"type", "two"});
  pickMenuItem(app, "AXMenuBarItem", "Document");
  pickMenuItem(app, "AXMenuItem", "Line Ending");
  pickMenuItem(app, "AXMenuItem", "DOS");
  pickMenuItem(app, "AXMenuBarItem", "File");
  pickMenuItem(app, "AXMenuItem", "Save As");
  // GTK 3 gives the file name field no name of its own (its label is a separate widget); the dialog
  // focuses it.
  saveThroughDialog(
      app.pid,
      [](const json& e) {
        return e["role"] == "AXTextField" && e["state"].get<std::string>().rfind("focused", 0) == 0;
      },
      target, "one\r\ntwo");
}

// Opens a combo box's list by the combo box's number: one click, and the list stays open. GTK 3 lays the
// list with its chosen item under the pointer and closes it on a release that comes there.
bool openList(const App& app, const json& combo) {
  clickOn(combo);
  return eventually([&] { return !gnome_test::popupsOf(app.pid).empty(); }, 40);
}

// A combo box's list is a popup window of its own, a top-level of the app as large as the popup. GTK names
// the combo box after its choice's icon, which observe leaves out as no title; the list, opened again, lays
// the chosen item over the combo box.
TEST(GnomeActions, ComboBoxListItemActsByNumber) {
  App app;
  ASSERT_TRUE(startApp(app, {"gtk3-widget-factory"}));
  json elements = firstObserve(app.pid, "gtk3-widget-factory");
  std::optional<json> combo;
  for (const auto& e : elements)
    if (e["role"] == "AXPopUpButton" && e["title"] == "") combo = e;
  ASSERT_TRUE(combo) << "the combo box of icons and names is not listed";
  ASSERT_TRUE(openList(app, *combo)) << "the list does not open";
  pickMenuItem(app, "AXMenuItem", "Orville");
  ASSERT_TRUE(eventually([&] { return gnome_test::popupsOf(app.pid).empty(); })) << "the list stays open";
  ASSERT_TRUE(openList(app, *combo)) << "the list does not open again";
  auto chosen = observeUntil(app.pid, [](const json& e) { return titled(e, "AXMenuItem", "Orville"); });
  ASSERT_TRUE(chosen) << "the list's items are not listed";
  EXPECT_NEAR(chosen->at("y").get<double>(), combo->at("y").get<double>(), combo->at("height").get<double>() / 2)
      << describe(*chosen) << " does not lie over " << describe(*combo) << ": Orville was not chosen";
  run({"key", "escape"});
}

}  // namespace
