// Acting by number on the headless GNOME desktop, as an agent does: observe lists the elements, a click
// lands on an element's centre through the input hub's Mutter session, and the app takes the action. The
// calculator's buttons (GTK 4), and text with characters that no key of the layout types, typed into
// mousepad's text area (GTK 3) exactly.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
