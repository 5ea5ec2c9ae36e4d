// deskhand's and relaypost's input on a headless GNOME desktop (gnome-shell 43, Wayland), through the input
// hub's Mutter RemoteDesktop session, seen by real GTK 3 and GTK 4 apps (gtk3-widget-factory over AT-SPI,
// tests/gnome/apps/atspi_state.py; GTK 4.8 tells AT-SPI nothing of an entry's text, so a GTK 4 entry window of
// ours logs it, tests/gnome/apps/gtk4_entry.py): the first click after a window maps lands, a drag, a double
// click and the wheel act where they are aimed, a key combination reaches the focused widget, any Unicode text arrives
// exactly, and a run killed in the middle of a drag leaves nothing pressed. The windows open maximized on a
// 1440x900 monitor, so their window-relative extents are shifted by the top bar alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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
  // Until two readings in a row agree: the window is laid out again once it is maximized.
  json previous;
  const bool shown = eventually(
      [&] {
        previous = std::exchange(app.state, appState(command));
        return app.state.contains("window") && app.state.contains("screen") && app.state["elements"].size() > 10 &&
               app.state["window"][2] == app.state["screen"][0] && app.state == previous;
      },
      30);
  if (!shown) {
    std::cerr << command << " did not show maximized: " << app.state.dump() << "\n";
    return false;
  }
  app.origin = {0, app.state["screen"][1].get<double>() - app.state["window"][3].get<double>()};
  return true;
}

// The first element of the role that takes input (the widget factories show insensitive ones too), as
// AT-SPI lists them, with its place in the list.
std::optional<json> element(const json& state, const std::string& role) {
  const json& elements = state["elements"];
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const json& r = elements[i]["extents"];
    if (elements[i]["role"] != role || !elements[i]["sensitive"] || r[2] <= 0 || r[3] <= 0) continue;
    json e = elements[i];
    e["index"] = i;
    return e;
  }
  return std::nullopt;
}

// The same element read again, by its place in the list.
std::optional<json> reread(const App& app, const json& e) {
  const json state = appState(app.name);
  const std::size_t index = e["index"];
  if (!state.contains("elements") || state["elements"].size() <= index) return std::nullopt;
  const json& now = state["elements"][index];
  if (now["role"] != e["role"]) return std::nullopt;
  return now;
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

TEST(GnomeInput, FirstClickThenDragDoubleClickAndWheelActWhereAimed) {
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
  // A drag from the entry's middle towards its start selects what it passed over.
  const double nearStart = app.origin.x + (*entry)["extents"][0].get<double>() + 16;
  ASSERT_TRUE(deskhand::mouseDrag(entryCentre.x, entryCentre.y, nearStart, entryCentre.y));
  const json dragged = readUntil(app, *entry, [](const json& e) { return !e["selections"].empty(); });
  ASSERT_FALSE(dragged["selections"].empty()) << "the drag selected nothing";
  EXPECT_GT(dragged["selections"][0][1].get<int>() - dragged["selections"][0][0].get<int>(), 3) << dragged.dump();
  ASSERT_TRUE(deskhand::pressKey("end"));
  ASSERT_TRUE(readUntil(app, *entry, [](const json& e) { return e["selections"].empty(); })["selections"].empty());

  ASSERT_TRUE(deskhand::doubleClick(entryCentre.x, entryCentre.y));
  const json selected = readUntil(app, *entry, [](const json& e) { return !e["selections"].empty(); });
  ASSERT_FALSE(selected["selections"].empty()) << "the double click selected nothing";
  const auto range = selected["selections"][0];
  const std::string word =
      words.substr(range[0].get<std::size_t>(), range[1].get<std::size_t>() - range[0].get<std::size_t>());
  EXPECT_FALSE(word.empty());
  EXPECT_EQ(word.find(' '), std::string::npos) << "selected '" << word << "', not one word";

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

// The entry's text: from AT-SPI for GTK 3; GTK 4.8 gives AT-SPI no entry text, so our GTK 4 window logs it.
std::string lastLoggedText(const std::string& log) {
  std::string last = "<nothing typed>";
  std::istringstream lines(readFile(log));
  for (std::string line; std::getline(lines, line);) {
    const json record = json::parse(line, nullptr, false);
    if (record.is_object()) last = record.value("text", last);
  }
  return last;
}

TEST_P(GnomeTyping, SelectAllThenTextReplacesItExactly) {
  const bool gtk4 = GetParam() == "gtk4";
  App app;
  std::string log;
  std::optional<json> entry;
  platform::Point point;
  if (gtk4) {
    log = freshPath("gtk4-entry.jsonl");
    app.name = "gtk4_entry.py";
    app.child = spawnChild({"python3", sourceDir() + "/tests/gnome/apps/gtk4_entry.py", log});
    // The window is the entry: its middle is the screen's, once it is maximized.
    ASSERT_TRUE(eventually([&] { return readFile(log).find("ready") != std::string::npos; }, 30));
    ASSERT_TRUE(eventually([&] { return appState("gtk3-widget-factory").contains("screen"); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    app.state = appState("gtk3-widget-factory");
    point = {app.state["screen"][0].get<double>() / 2, app.state["screen"][1].get<double>() / 2};
  } else {
    ASSERT_TRUE(startApp(app, "gtk3-widget-factory"));
    entry = element(app.state, "text");
    ASSERT_TRUE(entry);
    point = centre(app, *entry);
  }
  auto textNow = [&](const std::string& wanted) {
    if (gtk4) {
      std::string now;
      eventually([&] { return (now = lastLoggedText(log)) == wanted; });
      return now;
    }
    return textOf(readUntil(app, *entry, [&](const json& e) { return textOf(e) == wanted; }));
  };
  ASSERT_TRUE(deskhand::mouseClick(point.x, point.y, 0));
  const std::vector<std::string> texts = {
      // Outside the layout: committed through the Shell extension.
      "Grüße ✓ Привет 😀",
      // Shift changes on the layout's keys: committed too.
      "Hello, World! ~`!@#$%^&*()_+{}|:\"<>? -=[]\\;',./ 0123456789",
      // Lower case on the layout's keys, with text committed between.
      "plain words, then ünïcödé and back",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // ctrl+a selects what the last text left, so what arrives replaces it.
    ASSERT_TRUE(deskhand::pressKey("ctrl+a"));
    ASSERT_TRUE(deskhand::typeText(text));
    EXPECT_EQ(textNow(text), text);
  }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GnomeTyping, testing::Values("gtk3", "gtk4"),
                         [](const auto& info) { return info.param == "gtk3" ? "Gtk3" : "Gtk4"; });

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
