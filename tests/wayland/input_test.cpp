// deskhand's and relaypost's input on a real sway session, seen by a native Wayland GTK 3 window that
// records what it receives (tests/wayland/apps/key_recorder.py): typed text arrives exactly under several
// keyboard layouts, key combinations arrive with their modifiers (also those a compositor could keep for
// itself), buttons, wheels and drags land at the points asked for, many short runs lose nothing, and no
// key or button outlives a run that was stopped or killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "platform/events.h"
#include "platform/wayland/backend.h"
#include "platform/wayland/input_hub_client.h"
#include "tests/wayland/session_support.h"

namespace {

using namespace wayland_test;

// GDK's state bits.
constexpr int kShift = 1, kControl = 4, kMod1 = 8, kMod4 = 64, kButton1 = 256, kButtons = 0x1f00;
constexpr int kModifiers = 0xff;

void expectSuccess(const ToolResult& result) {
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "{\"success\":true}\n");
}

ToolResult deskhand(std::vector<std::string> args) { return runOurs("deskhand", std::move(args)); }

std::vector<std::string> keyvals(const std::vector<json>& events, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& e : ofTypes(events, {type})) out.push_back(e["keyval"]);
  return out;
}

std::size_t count(const std::vector<std::string>& list, const std::string& value) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), value));
}

// --- keyboard layouts

bool setLayout(const std::string& layout) {
  return runTool({"swaymsg", "input", "type:keyboard", "xkb_layout", layout}).status == 0;
}

// sway's layout for the test's duration ("reload": sway's configuration read again, which gives every
// keyboard sway's keymap too); back to us afterwards so that later tests start alike.
struct LayoutSwitch {
  bool ok;
  explicit LayoutSwitch(const std::string& layout)
      : ok(layout == "reload" ? runTool({"swaymsg", "reload"}).status == 0 : setLayout(layout)) {}
  LayoutSwitch(const LayoutSwitch&) = delete;
  LayoutSwitch& operator=(const LayoutSwitch&) = delete;
  ~LayoutSwitch() { setLayout("us"); }
};

class UnderLayout : public testing::TestWithParam<std::string> {};

std::vector<std::string> typedTexts() {
  // 19 UTF-16 units: the emoji after it is cut between the first and the second 20-unit chunk.
  const std::string prefix = "Crème brûlée “naï” ";
  EXPECT_EQ(text::toUtf16(prefix).size(), 19u);
  // More distinct characters outside every layout than the keymap has spare keys for.
  std::u16string manyDistinct;
  for (char16_t c = 0x4e00; c < 0x4e00 + 70; ++c) manyDistinct += c;
  return {
      // y and z first: German swaps their keys, so a keymap of sway's instead of ours shows at once.
      "yzYZ Hello, World! ~`!@#$%^&*()_+{}|:\"<>? -=[]\\;',./ 0123456789",
      "Grüße ✓ Привет",
      // Outside the Basic Multilingual Plane, CJK, and a combining mark on its own key.
      "😀 日本語 e\u0301 🎉 ∑",
      prefix + "😀 and more after the cut: ÄÖÜ ß «ok»",
      text::toUtf8(manyDistinct) + " " + text::toUtf8(manyDistinct),
  };
}

TEST_P(UnderLayout, TypedTextArrivesExactly) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  LayoutSwitch layout(GetParam());
  ASSERT_TRUE(layout.ok);
  for (const std::string& text : typedTexts()) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand({"type", text}));
    collectUntil(rec, [&](const auto& ev) { return entryText(ev) == text; });
    EXPECT_EQ(entryText(rec.events).value_or("<nothing typed>"), text);
    // Text carries no modifier of its own but Shift for the second level.
    for (const auto& press : ofTypes(rec.events, {"key_press"}))
      EXPECT_EQ(press["state"].get<int>() & (kControl | kMod1 | kMod4 | kButtons), 0) << press.dump();
  }
}

struct KeyCase {
  std::string name;
  std::function<ToolResult()> run;
  std::vector<std::string> modifiers;  // modifier keys pressed before the key, in order
  std::string keyval;                  // the key as the app reads it
  int state;                           // the modifiers the key arrives with
  // Let go of in this order; when empty, the key and then the modifiers in reverse.
  std::vector<std::string> released = {};
};

ToolResult relaypost(const std::string& lines) { return runOurs("relaypost", {}, lines); }

// relaypost reading from a pipe that stays open, started as a host starts it.
Child startRelaypost() {
  SpawnOptions options;
  options.inputPipe = true;
  options.defaultSignals = true;
  return spawnChild({testing_support::programPath("relaypost")}, options);
}

std::string keyLine(const std::string& type, const std::string& key, const std::string& code,
                    const std::string& modifiers = "") {
  std::string line = "{\"type\":\"" + type + "\",\"key\":\"" + key + "\",\"code\":\"" + code + "\"";
  if (!modifiers.empty()) line += ",\"modifiers\":{" + modifiers + "}";
  return line + "}\n";
}

// Under each layout: sway gives its layout to every keyboard when the configuration changes, ours too,
// and the combinations must still mean what they name (ctrl+alt+F1..F12 would also become sway's
// terminal switches then, which it keeps for itself).
TEST_P(UnderLayout, KeyCombinationsReachTheAppWithTheirModifiers) {
  auto key = [](std::string spec) { return [spec] { return deskhand({"key", spec}); }; };
  const std::vector<KeyCase> cases = {
      {"ctrl+a", key("ctrl+a"), {"Control_L"}, "a", kControl},
      {"cmd+shift+t", key("cmd+shift+t"), {"Super_L", "Shift_L"}, "T", kMod4 | kShift},
      {"Ctrl+Z", key("Ctrl+Z"), {"Control_L"}, "z", kControl},
      // A modifier named twice is one press, as an X server drops a second press of a key already down; the
      // first release in the reverse order lets go of it, the second finds it up.
      {"ctrl+cmd+ctrl+a",
       key("ctrl+cmd+ctrl+a"),
       {"Control_L", "Super_L"},
       "a",
       kControl | kMod4,
       {"a", "Control_L", "Super_L"}},
      {"return", key("return"), {}, "Return", 0},
      {"escape", key("escape"), {}, "Escape", 0},
      {"forwarddelete", key("forwarddelete"), {}, "Delete", 0},
      {"pagedown", key("pagedown"), {}, "Page_Down", 0},
      // The US second level whatever sway's layout: German and Russian put other characters there.
      {"shift+7", key("shift+7"), {"Shift_L"}, "ampersand", kShift},
      {"ctrl+shift+left", key("ctrl+shift+left"), {"Control_L", "Shift_L"}, "Left", kControl | kShift},
      {"cmd+space", key("cmd+space"), {"Super_L"}, "space", kMod4},
      {"alt+f4", key("alt+f4"), {"Alt_L"}, "F4", kMod1},
      // fn has no key of its own and adds no modifier.
      {"fn+f1", key("fn+f1"), {}, "F1", 0},
      {"ctrl+alt+f1", key("ctrl+alt+f1"), {"Control_L", "Alt_L"}, "F1", kControl | kMod1},
      {"ctrl+alt+f2", key("ctrl+alt+f2"), {"Control_L", "Alt_L"}, "F2", kControl | kMod1},
      {"ctrl+alt+f7", key("ctrl+alt+f7"), {"Control_L", "Alt_L"}, "F7", kControl | kMod1},
      {"ctrl+alt+f12", key("ctrl+alt+f12"), {"Control_L", "Alt_L"}, "F12", kControl | kMod1},
      // Control and Alt held as keys of their own rather than named in a spec.
      {"relaypost F8 under held Control and Alt",
       [] {
         return relaypost(keyLine("keydown", "Control", "ControlLeft") + keyLine("keydown", "Alt", "AltLeft") +
                          keyLine("keydown", "F8", "F8") + keyLine("keyup", "F8", "F8") +
                          keyLine("keyup", "Alt", "AltLeft") + keyLine("keyup", "Control", "ControlLeft"));
       },
       {"Control_L", "Alt_L"},
       "F8",
       kControl | kMod1},
  };
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  LayoutSwitch layout(GetParam());
  ASSERT_TRUE(layout.ok);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(resetRecorder(rec));
    const ToolResult result = c.run();
    EXPECT_EQ(result.status, 0) << result.out;
    const std::size_t keys = c.modifiers.size() + 1;
    collectUntil(rec, [&](const auto& ev) { return ofTypes(ev, {"key_release"}).size() >= keys; });
    std::vector<std::string> pressed = c.modifiers;
    pressed.push_back(c.keyval);
    EXPECT_EQ(keyvals(rec.events, "key_press"), pressed);
    std::vector<std::string> released = c.released;
    if (released.empty()) released.assign(pressed.rbegin(), pressed.rend());
    EXPECT_EQ(keyvals(rec.events, "key_release"), released);
    for (const auto& e : ofTypes(rec.events, {"key_press", "key_release"})) {
      if (e["keyval"] == c.keyval) {
        EXPECT_EQ(e["state"].get<int>() & kModifiers, c.state) << e.dump();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, UnderLayout, testing::Values("us", "de", "ru", "reload"));

// A program's text is exact whatever else holds or locks the keyboard: its strokes carry only its own
// modifiers and Shift where a character needs it.
TEST(WaylandTyping, CapsLockAndAnotherProgramsShiftDoNotChangeTheText) {
  constexpr int kLock = 2;
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  auto capsLock = [] {
    EXPECT_EQ(
        relaypost("{\"type\":\"keydown\",\"code\":\"CapsLock\"}\n{\"type\":\"keyup\",\"code\":\"CapsLock\"}\n").status,
        0);
  };
  // Whether a plain key arrives with Caps Lock on; the lock is the whole seat's.
  auto locked = [&] {
    EXPECT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand({"key", "a"}));
    collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"key_release"}).empty(); });
    auto presses = ofTypes(rec.events, {"key_press"});
    return !presses.empty() && (presses.back()["state"].get<int>() & kLock) != 0;
  };
  auto typed = [&](const std::string& text) {
    EXPECT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand({"type", text}));
    collectUntil(rec, [&](const auto& ev) { return entryText(ev) == text; });
    return entryText(rec.events).value_or("<nothing typed>");
  };

  capsLock();
  ASSERT_TRUE(locked()) << "Caps Lock did not turn on";
  EXPECT_EQ(typed("aB Äö Жж"), "aB Äö Жж");
  EXPECT_TRUE(locked()) << "typing switched Caps Lock off";
  capsLock();
  EXPECT_FALSE(locked()) << "Caps Lock did not turn off";

  ASSERT_TRUE(resetRecorder(rec));
  Child holder = startRelaypost();
  ASSERT_GT(holder.pid, 0);
  const std::string shiftDown = keyLine("keydown", "Shift", "ShiftLeft");
  ASSERT_EQ(::write(holder.input, shiftDown.data(), shiftDown.size()), static_cast<ssize_t>(shiftDown.size()));
  collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"key_press"}).empty(); });
  ASSERT_EQ(keyvals(rec.events, "key_press"), std::vector<std::string>{"Shift_L"});
  EXPECT_EQ(typed("lower Upper ä"), "lower Upper ä");
  ::close(std::exchange(holder.input, -1));
  ASSERT_TRUE(eventually([&] { return reaped(holder); }));
  collectUntil(rec, [](const auto& ev) { return count(keyvals(ev, "key_release"), "Shift_L") > 0; });
  EXPECT_EQ(count(keyvals(rec.events, "key_release"), "Shift_L"), 1u) << "the other program's Shift was not let go of";
}

// deskhand type sends text in chunks of 20 UTF-16 units; a CR LF pair is one Return wherever the cut falls.
TEST(WaylandTyping, CarriageReturnAndLineFeedAreOneReturnAcrossChunks) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  for (std::size_t before : {std::size_t{5}, std::size_t{19}}) {
    SCOPED_TRACE(before);
    ASSERT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand({"type", std::string(before, 'a') + "\r\nb"}));
    const std::string expected = std::string(before, 'a') + "b";  // an entry keeps no line end
    collectUntil(rec, [&](const auto& ev) { return entryText(ev) == expected && ev.back()["type"] == "key_release"; });
    EXPECT_EQ(entryText(rec.events).value_or("<nothing typed>"), expected);
    EXPECT_EQ(count(keyvals(rec.events, "key_press"), "Return"), 1u);
  }
}

TEST(WaylandKeys, UnknownKeyPostsNothing) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  const ToolResult result = deskhand({"key", "cmd+foo"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Unsupported key: 'foo'\n{\"error\":\"Failed to simulate key press 'cmd+foo'\"}\n");
  // Then a key that does arrive: nothing may have come before it.
  expectSuccess(deskhand({"key", "b"}));
  collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"key_release"}).empty(); });
  EXPECT_EQ(keyvals(rec.events, "key_press"), std::vector<std::string>{"b"});
}

// The backend on its own, in this process: flags alone hold their modifiers around the key without a key
// of their own, fn posts nothing, a key beyond F12 arrives, and a key left down is let go of by the release.
TEST(WaylandEventBackend, FlagsHoldModifiersAndNothingOutlivesTheRelease) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  auto source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  ASSERT_NE(source, nullptr);
  auto post = [&](std::uint16_t key, bool down, std::uint64_t flags) {
    auto e = platform::eventCreateKeyboardEvent(source.get(), key, down);
    ASSERT_TRUE(e);
    if (flags) platform::eventSetFlags(*e, flags);
    platform::eventPost(platform::kHIDEventTap, *e);
  };
  for (bool down : {true, false}) post(63, down, platform::kEventFlagMaskCommand | platform::kEventFlagMaskSecondaryFn);
  for (bool down : {true, false}) post(0, down, platform::kEventFlagMaskControl | platform::kEventFlagMaskShift);
  for (bool down : {true, false}) post(105, down, 0);  // F13
  post(56, true, 0);                                   // Shift, left down on purpose
  platform::wayland::releaseInput();

  collectUntil(rec, [](const auto& ev) { return ofTypes(ev, {"key_release"}).size() >= 3; });
  EXPECT_EQ(keyvals(rec.events, "key_press"), (std::vector<std::string>{"A", "F13", "Shift_L"}));
  EXPECT_EQ(keyvals(rec.events, "key_release"), (std::vector<std::string>{"A", "F13", "Shift_L"}));
  for (const auto& e : ofTypes(rec.events, {"key_press"})) {
    const int modifiers = e["state"].get<int>() & kModifiers;
    if (e["keyval"] == "A") {
      EXPECT_EQ(modifiers, kControl | kShift);
    } else {
      // A modifier key's own press comes before its modifier is on.
      EXPECT_EQ(modifiers, 0) << "the flags outlived their key: " << e.dump();
    }
  }
}

// --- the pointer

// A button or discrete wheel event as the app saw it, in the window's coordinates.
struct Pointer {
  std::string what;  // button_press, double_press, button_release, or "scroll up" / "scroll down" / ...
  int button;
  double x;
  double y;
};

std::vector<Pointer> pointerEvents(const std::vector<json>& events) {
  std::vector<Pointer> out;
  for (const auto& e : ofTypes(events, {"button_press", "double_press", "button_release", "scroll"})) {
    if (e["type"] == "scroll") {
      if (e["direction"] != "smooth") out.push_back({"scroll " + e["direction"].get<std::string>(), 0, e["x"], e["y"]});
    } else {
      out.push_back({e["type"], e["button"], e["x"], e["y"]});
    }
  }
  return out;
}

// Within half a pixel: on Wayland a point keeps its fraction, where an X server would round it.
void expectSamePointer(const std::vector<Pointer>& got, const std::vector<Pointer>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].what, want[i].what) << i;
    EXPECT_EQ(got[i].button, want[i].button) << i;
    EXPECT_LE(std::abs(got[i].x - want[i].x), 0.5) << i << ": x " << got[i].x << " for " << want[i].x;
    EXPECT_LE(std::abs(got[i].y - want[i].y), 0.5) << i << ": y " << got[i].y << " for " << want[i].y;
  }
}

std::vector<Pointer> clicks(int button, int count, double x, double y) {
  std::vector<Pointer> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({"button_press", button, x, y});
    out.push_back({"button_release", button, x, y});
  }
  return out;
}

std::vector<Pointer> wheel(const std::string& direction, int steps, double x, double y) {
  return std::vector<Pointer>(static_cast<std::size_t>(steps), Pointer{"scroll " + direction, 0, x, y});
}

// The arguments for a point given in the window's coordinates.
std::vector<std::string> at(const Recorder& rec, double x, double y) {
  const platform::Point p = globalPoint(rec, x, y);
  return {number(p.x), number(p.y)};
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WaylandPointer, ButtonsAndWheelsArriveAtThePointAsked) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  struct MouseCase {
    std::vector<std::string> args;
    std::vector<Pointer> expected;
  };
  const double right = rec.window.content.size.width - 1, bottom = rec.window.content.size.height - 1;
  std::vector<Pointer> doubleClick = clicks(1, 2, 300, 310);
  // GTK reports the second press of a double click twice: as a press and as a double press.
  doubleClick.insert(doubleClick.begin() + 3, {"double_press", 1, 300, 310});
  const std::vector<MouseCase> cases = {
      {concat({"click"}, at(rec, 100, 120)), clicks(1, 1, 100, 120)},
      {concat({"click"}, at(rec, 200.6, 99.4)), clicks(1, 1, 200.6, 99.4)},
      // The window's last pixel, near the layout's far corner: the pointer's box must end where the screen does.
      {concat({"click"}, at(rec, right, bottom)), clicks(1, 1, right, bottom)},
      {concat({"double-click"}, at(rec, 300, 310)), doubleClick},
      {concat({"right-click"}, at(rec, 50, 60)), clicks(3, 1, 50, 60)},
      // Three lines per wheel event, one wheel step per line.
      {concat({"scroll", "down", "2", "--at"}, at(rec, 70, 80)), wheel("down", 6, 70, 80)},
      {concat({"scroll", "up", "1", "--at"}, at(rec, 470, 380)), wheel("up", 3, 470, 380)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    ASSERT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand(c.args));
    collectUntil(rec, [&](const auto& ev) { return pointerEvents(ev).size() >= c.expected.size(); });
    expectSamePointer(pointerEvents(rec.events), c.expected);
  }
}

// The pointer's points are the layout's, whatever the output's scale or turn: a click lands where the
// window is, up to its far corner.
TEST(WaylandPointer, ClicksLandOnScaledAndTurnedOutputs) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  for (const std::string setting : {"scale 2", "scale 1.5", "transform 90", "scale 2 transform 270"}) {
    SCOPED_TRACE(setting);
    OutputSetting output(setting);
    ASSERT_TRUE(output.ok);
    ASSERT_TRUE(waitUntilPlaced(rec));
    const double right = rec.window.content.size.width - 1, bottom = rec.window.content.size.height - 1;
    for (const auto& [x, y] : {std::pair{100.0, 120.0}, std::pair{right, bottom}}) {
      SCOPED_TRACE(number(x) + "," + number(y));
      ASSERT_TRUE(resetRecorder(rec));
      expectSuccess(deskhand(concat({"click"}, at(rec, x, y))));
      collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"button_release"}).empty(); });
      expectSamePointer(pointerEvents(rec.events), clicks(1, 1, x, y));
    }
  }
}

TEST(WaylandPointer, DragMovesWithTheButtonHeld) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  expectSuccess(deskhand(concat(concat({"drag"}, at(rec, 110, 110)), concat(at(rec, 140, 170), {"--steps", "3"}))));
  collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"button_release"}).empty(); });
  expectSamePointer(pointerEvents(rec.events), {{"button_press", 1, 110, 110}, {"button_release", 1, 140, 170}});
  // The moves between press and release carry button 1 and go through the interpolated points in order,
  // ending at the last. (The toolkit merges motions that reach it within one frame, so under load an
  // intermediate point may arrive folded into the next.)
  std::vector<std::pair<double, double>> held;
  bool pressed = false;
  for (const auto& e : rec.events) {
    if (e["type"] == "button_press") pressed = true;
    if (e["type"] == "button_release") break;
    if (pressed && e["type"] == "motion") {
      EXPECT_NE(e["state"].get<int>() & kButton1, 0) << e.dump();
      std::pair<double, double> p{e["x"], e["y"]};
      if (held.empty() || held.back() != p) held.push_back(p);
    }
  }
  const std::vector<std::pair<double, double>> path{{120, 130}, {130, 150}, {140, 170}};
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held.back(), path.back());
  auto next = path.begin();
  for (const auto& p : held) {
    next = std::find(next, path.end(), p);
    ASSERT_NE(next, path.end()) << "a move off the path or out of order: " << p.first << "," << p.second;
    ++next;
  }
}

// --- many programs, one after the other

// Each command is a process of its own that connects, posts and ends: none of their keys or clicks may
// be lost or doubled at a start or an end.
TEST(WaylandRuns, ManyShortRunsInARowLoseNothing) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  constexpr int kRuns = 40;
  std::string expectedText;
  std::vector<Pointer> expectedClicks;
  const platform::Point middle = areaMiddle(rec);
  for (int i = 0; i < kRuns; ++i) {
    const std::string word = "w" + std::to_string(i) + "é ";
    expectedText += word;
    expectSuccess(deskhand({"type", word}));
    const double x = middle.x - 200 + 10 * i;
    const double y = middle.y - 100 + 5 * i;
    expectSuccess(deskhand(concat({"click"}, at(rec, x, y))));
    for (const Pointer& p : clicks(1, 1, x, y)) expectedClicks.push_back(p);
  }
  collectUntil(rec, [&](const auto& ev) {
    return entryText(ev) == expectedText && pointerEvents(ev).size() >= expectedClicks.size();
  });
  const std::string typed = entryText(rec.events).value_or("");
  const auto got = pointerEvents(rec.events);
  std::cout << "[ " << kRuns << " deskhand type + " << kRuns << " deskhand click runs: " << text::toUtf16(typed).size()
            << "/" << text::toUtf16(expectedText).size() << " characters, "
            << ofTypes(rec.events, {"button_press"}).size() << "/" << kRuns << " presses, "
            << ofTypes(rec.events, {"button_release"}).size() << "/" << kRuns << " releases ]\n";
  EXPECT_EQ(typed, expectedText);
  expectSamePointer(got, expectedClicks);
}

// The session's input hub: the pid of whoever listens on its socket, or -1 when nobody does.
pid_t hubPid() {
  const std::string path = platform::wayland::hubSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  ::close(fd);
  return ok ? peer.pid : -1;
}

// Whether the process has ended (an unreaped zombie counts as ended: the hub is not our child).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The hub ends after a minute without programs, and its devices leave the seat with it. The next command
// starts a new one, whose devices apps must hear of before the first key: nothing of that command may be
// lost.
TEST(WaylandRuns, EachNewHubLosesNothing) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  const platform::Point middle = areaMiddle(rec);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(resetRecorder(rec));
    const pid_t hub = hubPid();
    if (hub > 0) {
      ASSERT_EQ(::kill(hub, SIGTERM), 0);
      ASSERT_TRUE(eventually([&] { return ended(hub) && hubPid() < 0; })) << "the hub did not end";
    }
    const std::string word = "round " + std::to_string(round) + " ü";
    expectSuccess(deskhand({"type", word}));
    expectSuccess(deskhand(concat({"click"}, at(rec, middle.x + round, middle.y))));
    collectUntil(rec,
                 [&](const auto& ev) { return entryText(ev) == word && !ofTypes(ev, {"button_release"}).empty(); });
    EXPECT_EQ(entryText(rec.events).value_or("<nothing typed>"), word);
    expectSamePointer(pointerEvents(rec.events), clicks(1, 1, middle.x + round, middle.y));
    EXPECT_GT(hubPid(), 0) << "no hub was started";
  }
}

// --- runs that end while they hold something

std::string pointerLine(const std::string& type, const platform::Point& p, const std::string& button = "left") {
  return "{\"type\":\"" + type + "\",\"x\":" + number(p.x) + ",\"y\":" + number(p.y) + ",\"button\":\"" + button +
         "\"}\n";
}

struct HoldCase {
  std::string name;
  bool relay;  // relaypost holding Shift, F13 and the left button; else deskhand holding a click
  int signal;  // 0: relaypost's input ends
};

// Whatever held keys or buttons is let go of when the run ends, however it ends (SIGKILL included: the
// hub lets go of what a closed connection held), and the next run types and clicks unmodified.
TEST(WaylandRuns, NothingStaysHeldAfterARunEnds) {
  const std::vector<HoldCase> cases = {
      {"deskhand click --hold-seconds 10, SIGKILL", false, SIGKILL},
      {"deskhand click --hold-seconds 10, SIGTERM", false, SIGTERM},
      {"relaypost, SIGTERM", true, SIGTERM},
      {"relaypost, SIGINT", true, SIGINT},
      {"relaypost, SIGHUP", true, SIGHUP},
      {"relaypost, SIGKILL", true, SIGKILL},
      {"relaypost, end of input", true, 0},
  };
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  const platform::Point middle = areaMiddle(rec);
  const platform::Point point = globalPoint(rec, middle.x, middle.y);
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(resetRecorder(rec));
    Child run;
    if (c.relay) {
      run = startRelaypost();
      const std::string lines =
          keyLine("keydown", "Shift", "ShiftLeft") + keyLine("keydown", "F13", "F13") + pointerLine("mousedown", point);
      ASSERT_EQ(::write(run.input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    } else {
      SpawnOptions options;
      options.defaultSignals = true;
      run = spawnChild(
          {testing_support::programPath("deskhand"), "click", number(point.x), number(point.y), "--hold-seconds", "10"},
          options);
    }
    ASSERT_GT(run.pid, 0);
    collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"button_press"}).empty(); });
    ASSERT_EQ(ofTypes(rec.events, {"button_press"}).size(), 1u) << "the hold did not start";
    if (c.relay) {
      // F13 may have begun to repeat by now (the app repeats a key held past its delay); Shift does not.
      const auto pressed = keyvals(rec.events, "key_press");
      ASSERT_FALSE(pressed.empty());
      EXPECT_EQ(pressed[0], "Shift_L");
      EXPECT_EQ(count(pressed, "Shift_L"), 1u);
      EXPECT_GE(count(pressed, "F13"), 1u);
    }
    if (c.signal == 0) {
      ::close(std::exchange(run.input, -1));
      ASSERT_TRUE(eventually([&] { return reaped(run); }));
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;
    } else {
      ASSERT_TRUE(endChild(run, c.signal)) << "it did not end after the signal";
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal) << "status " << run.status;
    }
    const std::size_t keys = c.relay ? 2 : 0;
    collectUntil(rec, [&](const auto& ev) {
      return !ofTypes(ev, {"button_release"}).empty() && ofTypes(ev, {"key_release"}).size() >= keys;
    });
    EXPECT_EQ(ofTypes(rec.events, {"button_release"}).size(), 1u) << "the button was not let go of";
    if (c.relay) {
      auto released = keyvals(rec.events, "key_release");
      std::sort(released.begin(), released.end());
      EXPECT_EQ(released, (std::vector<std::string>{"F13", "Shift_L"}));
    }

    rec.events.clear();
    expectSuccess(deskhand({"type", "after the stop"}));
    expectSuccess(deskhand(concat({"click"}, at(rec, middle.x + 20, middle.y + 20))));
    collectUntil(rec, [](const auto& ev) {
      return entryText(ev) == "after the stop" && !ofTypes(ev, {"button_release"}).empty();
    });
    EXPECT_EQ(entryText(rec.events).value_or("<nothing typed>"), "after the stop");
    // A key still down would go on repeating.
    EXPECT_EQ(count(keyvals(rec.events, "key_press"), "F13"), 0u) << "F13 is still held";
    for (const auto& e : ofTypes(rec.events, {"key_press", "button_press"}))
      EXPECT_EQ(e["state"].get<int>() & (kModifiers | kButtons), 0) << "held into the next run: " << e.dump();
    expectSamePointer(pointerEvents(rec.events), clicks(1, 1, middle.x + 20, middle.y + 20));
  }
}

// --- relaypost

TEST(WaylandRelaypost, PointerStreamArrives) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  auto p = [&](double x, double y) { return globalPoint(rec, x, y); };
  auto move = [&](double x, double y) {
    return "{\"type\":\"mousemove\",\"x\":" + number(p(x, y).x) + ",\"y\":" + number(p(x, y).y) + "}\n";
  };
  const platform::Point wheelAt = p(300, 310);
  const std::string input =
      move(100, 110) + "{\"type\":\"mousedown\",\"x\":" + number(p(120, 130).x) + ",\"y\":" + number(p(120, 130).y) +
      ",\"button\":\"left\",\"clickCount\":1}\n" + move(150, 160) + pointerLine("mouseup", p(150, 160)) +
      pointerLine("mousedown", p(200, 210), "right") + pointerLine("mouseup", p(200, 210), "right") +
      // 120 pixels down: the wheel value is capped at 100, two steps of 50; then 30 + 30 more: one.
      "{\"type\":\"scroll\",\"x\":" + number(wheelAt.x) + ",\"y\":" + number(wheelAt.y) +
      ",\"deltaX\":0,\"deltaY\":120}\n"
      "{\"type\":\"scroll\",\"deltaX\":0,\"deltaY\":30}\n"
      "{\"type\":\"scroll\",\"deltaX\":0,\"deltaY\":30}\n"
      // Content moving left: the pointer's horizontal axis, positive.
      "{\"type\":\"scroll\",\"deltaX\":60,\"deltaY\":0}\n" +
      move(400, 410);
  const ToolResult result = relaypost(input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  collectUntil(rec, [](const auto& ev) {
    return !ev.empty() && ev.back()["type"] == "motion" && ev.back()["x"] == 400 && ev.back()["y"] == 410;
  });

  std::vector<Pointer> vertical;
  for (const Pointer& e : pointerEvents(rec.events))
    if (e.what != "scroll left" && e.what != "scroll right") vertical.push_back(e);
  std::vector<Pointer> expected = {{"button_press", 1, 120, 130},
                                   {"button_release", 1, 150, 160},
                                   {"button_press", 3, 200, 210},
                                   {"button_release", 3, 200, 210}};
  for (const Pointer& w : wheel("down", 3, 300, 310)) expected.push_back(w);
  expectSamePointer(vertical, expected);

  // One horizontal step, which GTK reports right in its smooth delta.
  std::vector<double> horizontal;
  for (const auto& e : ofTypes(rec.events, {"scroll"}))
    if (e["direction"] == "smooth" && e["dx"].get<double>() != 0) horizontal.push_back(e["dx"]);
  ASSERT_EQ(horizontal.size(), 1u);
  EXPECT_GT(horizontal[0], 0);

  // The move while the left button is down is a drag; the first and last moves are plain.
  bool sawDrag = false;
  for (const auto& e : ofTypes(rec.events, {"motion"})) {
    if (e["x"] == 100 && e["y"] == 110) {
      EXPECT_EQ(e["state"].get<int>() & kButtons, 0);
    }
    if (e["x"] == 150 && e["y"] == 160 && (e["state"].get<int>() & kButton1)) sawDrag = true;
  }
  EXPECT_TRUE(sawDrag);
  EXPECT_EQ(rec.events.back().value("state", -1) & (kButtons | kModifiers), 0);
}

TEST(WaylandRelaypost, KeysCarryTheirModifiersAndNoneStaysHeld) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  const std::string input =
      // Flags alone: no modifier key is pressed, the key arrives with them.
      keyLine("keydown", "a", "KeyA", "\"cmd\":true,\"shift\":true") +
      keyLine("keyup", "a", "KeyA", "\"cmd\":true,\"shift\":true") +
      // A modifier key of its own, then a key while it is held.
      keyLine("keydown", "Control", "ControlRight", "\"ctrl\":true") +
      keyLine("keydown", "b", "KeyB", "\"ctrl\":true") + keyLine("keyup", "b", "KeyB", "\"ctrl\":true") +
      keyLine("keyup", "Control", "ControlRight") +
      // Keys no US keyboard has, or has only behind Num Lock.
      "{\"type\":\"keydown\",\"code\":\"F13\"}\n{\"type\":\"keyup\",\"code\":\"F13\"}\n"
      "{\"type\":\"keydown\",\"code\":\"Numpad0\"}\n{\"type\":\"keyup\",\"code\":\"Numpad0\"}\n"
      // The key value alone, and a Shift left down when the input ends.
      "{\"type\":\"keydown\",\"key\":\"Enter\"}\n{\"type\":\"keyup\",\"key\":\"Enter\"}\n" +
      keyLine("keydown", "Shift", "ShiftLeft", "\"shift\":true");
  const ToolResult result = relaypost(input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  collectUntil(rec, [](const auto& ev) {
    auto releases = ofTypes(ev, {"key_release"});
    return !releases.empty() && releases.back()["keyval"] == "Shift_L";  // let go of at the end
  });

  auto pressesOf = [&](const std::string& keyval) {
    std::vector<json> out;
    for (const auto& e : ofTypes(rec.events, {"key_press"}))
      if (e["keyval"] == keyval) out.push_back(e);
    return out;
  };
  auto a = pressesOf("A");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]["state"].get<int>() & kModifiers, kMod4 | kShift);
  auto b = pressesOf("b");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["state"].get<int>() & kModifiers, kControl);
  const auto pressed = keyvals(rec.events, "key_press");
  EXPECT_EQ(count(pressed, "Control_L"), 0u);
  EXPECT_EQ(count(pressed, "Control_R"), 1u);
  EXPECT_EQ(count(pressed, "F13"), 1u);
  EXPECT_EQ(count(pressed, "KP_0"), 1u);
  EXPECT_EQ(count(pressed, "Return"), 1u);
  EXPECT_EQ(count(pressed, "Shift_L"), 1u);
  // Every key pressed was let go of.
  auto released = keyvals(rec.events, "key_release");
  auto sortedPressed = pressed;
  std::sort(sortedPressed.begin(), sortedPressed.end());
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, sortedPressed);
}

// A viewer sends one line at a time and waits: each line's event must reach the app while relaypost
// waits for the next one, not when its input ends.
TEST(WaylandRelaypost, EachLineArrivesWhileTheInputStaysOpen) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  Child relay = startRelaypost();
  ASSERT_GT(relay.pid, 0);
  for (double x : {210, 230, 250}) {
    const platform::Point p = globalPoint(rec, x, 220);
    const std::string line = "{\"type\":\"mousemove\",\"x\":" + number(p.x) + ",\"y\":" + number(p.y) + "}\n";
    ASSERT_EQ(::write(relay.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    auto arrived = [x](const auto& ev) { return !ev.empty() && ev.back().value("x", -1.0) == x; };
    collectUntil(rec, arrived);
    EXPECT_TRUE(arrived(rec.events)) << "the move to " << x << " is still held back";
  }
  ::close(std::exchange(relay.input, -1));
  ASSERT_TRUE(eventually([&] { return reaped(relay); }));
  EXPECT_TRUE(WIFEXITED(relay.status) && WEXITSTATUS(relay.status) == 0);
}

// move, cursor-position, the buttons past the second, the horizontal wheel, and mouse-down's press outliving
// its process until mouse-up from another one.
TEST(WaylandPointer, MoveOtherButtonsHorizontalWheelAndMouseDown) {
  Recorder rec;
  ASSERT_TRUE(startRecorder(rec));
  ASSERT_TRUE(resetRecorder(rec));
  // The compositor tells no client where the pointer is: the hub answers where it last put it.
  expectSuccess(deskhand(concat({"move"}, at(rec, 200, 210))));
  const ToolResult position = deskhand({"cursor-position"});
  EXPECT_EQ(position.status, 0);
  const platform::Point moved = globalPoint(rec, 200, 210);
  EXPECT_EQ(json::parse(position.out, nullptr, false), json({{"x", moved.x}, {"y", moved.y}})) << position.out;

  const std::vector<std::pair<std::vector<std::string>, std::vector<Pointer>>> cases = {
      {concat({"middle-click"}, at(rec, 100, 120)), clicks(2, 1, 100, 120)},
      {concat(concat({"click"}, at(rec, 110, 130)), {"--button", "back"}), clicks(8, 1, 110, 130)},
      {concat(concat({"click"}, at(rec, 120, 140)), {"--button", "forward"}), clicks(9, 1, 120, 140)},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    ASSERT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand(args));
    collectUntil(rec, [&](const auto& ev) { return pointerEvents(ev).size() >= expected.size(); });
    expectSamePointer(pointerEvents(rec.events), expected);
  }

  // Three columns per step; GTK tells the direction right in its smooth deltas.
  for (const std::string direction : {"left", "right"}) {
    SCOPED_TRACE(direction);
    ASSERT_TRUE(resetRecorder(rec));
    expectSuccess(deskhand(concat({"scroll", direction, "1", "--at"}, at(rec, 300, 310))));
    auto smooth = [](const std::vector<json>& events) {
      std::vector<double> dx;
      for (const auto& e : ofTypes(events, {"scroll"}))
        if (e["direction"] == "smooth" && e["dx"].get<double>() != 0) dx.push_back(e["dx"]);
      return dx;
    };
    collectUntil(rec, [&](const auto& ev) { return smooth(ev).size() >= 3; });
    const std::vector<double> dx = smooth(rec.events);
    ASSERT_EQ(dx.size(), 3u);
    for (double d : dx) EXPECT_EQ(d > 0, direction == "right") << d;
  }

  ASSERT_TRUE(resetRecorder(rec));
  expectSuccess(deskhand(concat({"mouse-down"}, at(rec, 150, 160))));
  const ToolResult again = deskhand(concat({"mouse-down"}, at(rec, 150, 160)));
  EXPECT_EQ(again.out, "{\"error\":\"Mouse button 'left' is already down\"}\n");
  // Still down after mouse-down's process ended: the next move drags.
  expectSuccess(deskhand(concat({"move"}, at(rec, 170, 180))));
  expectSuccess(deskhand(concat({"mouse-up"}, at(rec, 190, 200))));
  collectUntil(rec, [](const auto& ev) { return !ofTypes(ev, {"button_release"}).empty(); });
  expectSamePointer(pointerEvents(rec.events), {{"button_press", 1, 150, 160}, {"button_release", 1, 190, 200}});
  bool dragged = false;
  for (const auto& e : ofTypes(rec.events, {"motion"}))
    if (e["x"] == 170 && e["y"] == 180) dragged = (e["state"].get<int>() & kButton1) != 0;
  EXPECT_TRUE(dragged);
  const ToolResult released = deskhand(concat({"mouse-up"}, at(rec, 190, 200)));
  EXPECT_EQ(released.out, "{\"error\":\"Mouse button 'left' is not down\"}\n");
}

}  // namespace
