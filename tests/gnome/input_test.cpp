// deskhand's and relaypost's input on a headless GNOME desktop (gnome-shell 43, Wayland), through the input
// hub's Mutter RemoteDesktop session, seen by real GTK 3 and GTK 4 apps over AT-SPI
// (tests/gnome/apps/atspi_state.py): the first click after a window maps lands, double clicks, drags and the
// wheel act where they are aimed, a key combination reaches the focused widget, any Unicode text arrives
// exactly (keys on the layout when it has them, our Shell extension's text commit when not), and a run killed
// in the middle of a drag leaves nothing pressed. Both widget factories open maximized on a 1440x900 monitor,
// so their window-relative extents are shifted by the top bar alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "deskhand/input/drag.h"
#include "deskhand/input/keyboard.h"
#include "deskhand/input/mouse.h"
#include "deskhand/input/scroll.h"
#include "platform/events.h"
#include "platform/wayland/backend.h"
#include "tests/wayland/session_support.h"

namespace {

using namespace wayland_test;
using nlohmann::json;

std::string sourceDir() {
  const char* dir = std::getenv("VELMORA_SOURCE_DIR");
  return dir && *dir ? dir : VELMORA_SOURCE_DIR;
}

// The app's window and elements as AT-SPI reports them; {} until the app is on the bus.
json appState(const std::string& app) {
  const ToolResult result = runTool({"python3", sourceDir() + "/tests/gnome/apps/atspi_state.py", app});
  return json::parse(result.out, nullptr, false);
}

struct App {
  std::string name;
  Child child;
  json state;
  platform::Point origin;  // where the window's own coordinates start on the screen
};

// Starts the app and waits until its maximized window lists elements: a maximized window has no shadow
// around it and starts under the top bar, at the screen's left edge.
bool startApp(App& app, const std::string& command) {
  app.name = command;
  app.child = spawnChild({command});
  const bool shown = eventually(
      [&] {
        app.state = appState(command);
        return app.state.contains("window") && app.state.contains("screen") && app.state["elements"].size() > 10 &&
               app.state["window"][2] == app.state["screen"][0];
      },
      30);
  if (!shown) {
    std::cerr << command << " did not show maximized: " << app.state.dump() << "\n";
    return false;
  }
  app.origin = {0, app.state["screen"][1].get<double>() - app.state["window"][3].get<double>()};
  return true;
}

// The index-th element of the role (with the name, when given) that reads something, as AT-SPI lists them.
std::optional<json> element(const json& state, const std::string& role, std::size_t index = 0,
                            const std::string& name = "") {
  for (const json& e : state["elements"]) {
    if (e["role"] != role || (!name.empty() && e["name"] != name)) continue;
    if (index-- == 0) return e;
  }
  return std::nullopt;
}

// The same element read again, found by its place.
std::optional<json> reread(const App& app, const json& e) {
  const json state = appState(app.name);
  if (!state.contains("elements")) return std::nullopt;
  for (const json& now : state["elements"])
    if (now["role"] == e["role"] && now["extents"] == e["extents"]) return now;
  return std::nullopt;
}

platform::Point centre(const App& app, const json& e) {
  const json& r = e["extents"];
  return {app.origin.x + r[0].get<double>() + r[2].get<double>() / 2,
          app.origin.y + r[1].get<double>() + r[3].get<double>() / 2};
}

// Until the element read again satisfies the condition; the last reading.
template <typename Condition>
json readUntil(const App& app, const json& e, Condition condition) {
  json last;
  eventually([&] {
    const std::optional<json> now = reread(app, e);
    if (now) last = *now;
    return now && condition(*now);
  });
  return last;
}

std::string textOf(const json& e) { return e.value("text", std::string("<no text>")); }

// --- the pointer, on GTK 3

TEST(GnomeInput, FirstClickThenDoubleClickDragAndWheelActWhereAimed) {
  App app;
  ASSERT_TRUE(startApp(app, "gtk3-widget-factory"));
  // The first input of the session: the hub starts now and must lose nothing.
  const std::optional<json> box = element(app.state, "check box");
  ASSERT_TRUE(box);
  const bool was = (*box)["checked"];
  const platform::Point boxCentre = centre(app, *box);
  ASSERT_TRUE(deskhand::mouseClick(boxCentre.x, boxCentre.y, 0));
  EXPECT_EQ(readUntil(app, *box, [&](const json& e) { return e["checked"] != was; })["checked"], !was)
      << "the first click did not toggle the check box";

  // A double click selects the word under the pointer.
  const std::optional<json> entry = element(app.state, "text");
  ASSERT_TRUE(entry);
  const platform::Point entryCentre = centre(app, *entry);
  ASSERT_TRUE(deskhand::mouseClick(entryCentre.x, entryCentre.y, 0));
  ASSERT_TRUE(deskhand::pressKey("ctrl+a"));
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  ASSERT_TRUE(deskhand::typeText(words));
  ASSERT_EQ(textOf(readUntil(app, *entry, [&](const json& e) { return textOf(e) == words; })), words);
  ASSERT_TRUE(deskhand::doubleClick(entryCentre.x, entryCentre.y));
  const json selected = readUntil(app, *entry, [](const json& e) { return !e["selections"].empty(); });
  ASSERT_FALSE(selected["selections"].empty()) << "the double click selected nothing";
  const auto range = selected["selections"][0];
  const std::string word =
      words.substr(range[0].get<std::size_t>(), range[1].get<std::size_t>() - range[0].get<std::size_t>());
  EXPECT_FALSE(word.empty());
  EXPECT_EQ(word.find(' '), std::string::npos) << "selected '" << word << "', not one word";

  // A drag along a slider's trough takes its value to the end it ends at.
  const std::optional<json> slider = element(app.state, "slider");
  ASSERT_TRUE(slider);
  const double before = (*slider)["value"];
  const json& trough = (*slider)["extents"];
  const double y = centre(app, *slider).y;
  const double left = app.origin.x + trough[0].get<double>() + 4;
  const double right = app.origin.x + trough[0].get<double>() + trough[2].get<double>() - 2;
  ASSERT_TRUE(deskhand::mouseDrag(left, y, right, y));
  const json dragged = readUntil(app, *slider, [&](const json& e) { return e["value"].get<double>() > before; });
  EXPECT_GT(dragged["value"].get<double>(), before) << "the drag did not move the slider";

  // Wheel steps over a spin button step its value, up and back down.
  const std::optional<json> spin = element(app.state, "spin button");
  ASSERT_TRUE(spin);
  const double start = (*spin)["value"];
  const platform::Point spinCentre = centre(app, *spin);
  ASSERT_TRUE(deskhand::scroll("up", 1, spinCentre.x, spinCentre.y));
  const json up = readUntil(app, *spin, [&](const json& e) { return e["value"].get<double>() > start; });
  EXPECT_GT(up["value"].get<double>(), start) << "scrolling up did not raise the value";
  ASSERT_TRUE(deskhand::scroll("down", 1, spinCentre.x, spinCentre.y));
  const json down = readUntil(app, *spin, [&](const json& e) { return e["value"].get<double>() == start; });
  EXPECT_EQ(down["value"].get<double>(), start) << "scrolling down as far did not bring the value back";
}

// --- keys and text, on GTK 3 and GTK 4

class GnomeTyping : public testing::TestWithParam<std::string> {};

TEST_P(GnomeTyping, SelectAllThenTextReplacesItExactly) {
  App app;
  ASSERT_TRUE(startApp(app, GetParam()));
  const std::optional<json> entry = element(app.state, "text");
  ASSERT_TRUE(entry);
  const platform::Point point = centre(app, *entry);
  ASSERT_TRUE(deskhand::mouseClick(point.x, point.y, 0));
  const std::vector<std::string> texts = {
      // Outside the layout: committed through the Shell extension.
      "Grüße ✓ Привет 😀",
      // On the layout's keys, Shift and all.
      "Hello, World! ~`!@#$%^&*()_+{}|:\"<>? -=[]\\;',./ 0123456789",
      // Lower case on keys at the first level, with text committed between.
      "plain words, then ünïcödé and back",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // ctrl+a selects what the last text left, so what arrives replaces it.
    ASSERT_TRUE(deskhand::pressKey("ctrl+a"));
    ASSERT_TRUE(deskhand::typeText(text));
    EXPECT_EQ(textOf(readUntil(app, *entry, [&](const json& e) { return textOf(e) == text; })), text);
  }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GnomeTyping, testing::Values("gtk3-widget-factory", "gtk4-widget-factory"),
                         [](const auto& info) { return info.param == "gtk3-widget-factory" ? "Gtk3" : "Gtk4"; });

// --- runs that end in the middle

std::string pointerLine(const std::string& type, const platform::Point& p) {
  return "{\"type\":\"" + type + "\",\"x\":" + number(p.x) + ",\"y\":" + number(p.y) + ",\"button\":\"left\"}\n";
}

// relaypost killed while it holds the button in a drag: the hub lets go when its connection closes, so the
// seat holds no button and the next click toggles a check box once.
TEST(GnomeInput, NothingStaysPressedAfterARunIsKilledMidDrag) {
  App app;
  ASSERT_TRUE(startApp(app, "gtk3-widget-factory"));
  const std::optional<json> entry = element(app.state, "text");
  const std::optional<json> box = element(app.state, "check box");
  ASSERT_TRUE(entry && box);
  const platform::Point from = centre(app, *entry);
  SpawnOptions options;
  options.inputPipe = true;
  options.defaultSignals = true;
  Child relay = spawnChild({testing_support::programPath("relaypost")}, options);
  ASSERT_GT(relay.pid, 0);
  const std::string lines = pointerLine("mousedown", from) + pointerLine("mousemove", {from.x + 40, from.y}) +
                            pointerLine("mousemove", {from.x + 80, from.y});
  ASSERT_EQ(::write(relay.input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  EXPECT_TRUE(eventually([] { return platform::wayland::buttonDown(platform::kMouseButtonLeft); }))
      << "relaypost's press never reached the hub";
  ASSERT_TRUE(endChild(relay, SIGKILL));
  EXPECT_TRUE(eventually([] { return !platform::wayland::buttonDown(platform::kMouseButtonLeft); }))
      << "the button stayed down after relaypost was killed";

  const bool was = (*box)["checked"];
  const platform::Point boxCentre = centre(app, *box);
  ASSERT_TRUE(deskhand::mouseClick(boxCentre.x, boxCentre.y, 0));
  EXPECT_EQ(readUntil(app, *box, [&](const json& e) { return e["checked"] != was; })["checked"], !was);
}

}  // namespace
