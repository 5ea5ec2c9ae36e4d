// deskhand's click, drag, scroll and key commands on a real X server, seen by a recording client; and the
// posting backend's modifier handling called directly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/x11/input_state.h"
#include "tests/linux/recorder_support.h"
#include "tests/support/program.h"

namespace {

using nlohmann::json;
using testing_support::runProgram;

constexpr int kShiftMask = 1, kControlMask = 4, kMod4Mask = 64, kButton1Mask = 256;
constexpr int kKeysymShiftL = 0xffe1, kKeysymSuperL = 0xffeb, kKeysymControlL = 0xffe3, kKeysymReturn = 0xff0d;

struct Button {
  std::string type;
  int button;
  int x;
  int y;
};

std::vector<Button> buttons(const std::vector<json>& events) {
  std::vector<Button> out;
  for (const auto& e : recorder::ofTypes(events, {"ButtonPress", "ButtonRelease"})) {
    out.push_back({e["type"], e["button"], e["rootX"], e["rootY"]});
  }
  return out;
}

void expectNothingHeld() {
  EXPECT_EQ(recorder::keysDown(), std::vector<int>{}) << "a key is still down";
  EXPECT_EQ(recorder::pointerMask() & 0x1fff, 0) << "a modifier or button is still down";
}

// `count` clicks of the button at the point, each a press and a release.
std::vector<Button> clicks(int button, int count, int x, int y) {
  std::vector<Button> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({"ButtonPress", button, x, y});
    out.push_back({"ButtonRelease", button, x, y});
  }
  return out;
}

struct MouseCase {
  std::vector<std::string> args;
  std::vector<Button> expected;
};

TEST(DeskhandMouse, ButtonsArriveAtThePointAndNothingStaysHeld) {
  const std::vector<MouseCase> cases = {
      {{"click", "100", "120"}, clicks(1, 1, 100, 120)},
      // Fractions are rounded to the nearest pixel only when posted.
      {{"click", "200.6", "99.4"}, clicks(1, 1, 201, 99)},
      {{"double-click", "300", "310"}, clicks(1, 2, 300, 310)},
      {{"right-click", "50", "60"}, clicks(3, 1, 50, 60)},
      // Three lines per wheel event, one click per line; down is button 5, up button 4.
      {{"scroll", "down", "2", "--at", "70", "80"}, clicks(5, 6, 70, 80)},
      {{"scroll", "up", "1", "--at", "70", "80"}, clicks(4, 3, 70, 80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    auto result = runProgram("deskhand", c.args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "{\"success\":true}\n");
    recorder::collectUntil(rec, [&](const auto& ev) { return buttons(ev).size() >= c.expected.size(); });
    auto got = buttons(rec.events);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Button& want = c.expected[i];
      EXPECT_EQ(got[i].type, want.type) << i;
      EXPECT_EQ(got[i].button, want.button) << i;
      EXPECT_EQ(got[i].x, want.x) << i;
      EXPECT_EQ(got[i].y, want.y) << i;
    }
    expectNothingHeld();
  }
}

TEST(DeskhandMouse, DragMovesWithTheButtonHeld) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  auto result = runProgram("deskhand", {"drag", "10", "10", "40", "70", "--steps", "3"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  recorder::collectUntil(rec, [](const auto& ev) { return !recorder::ofTypes(ev, {"ButtonRelease"}).empty(); });
  auto got = buttons(rec.events);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].x, 10);
  EXPECT_EQ(got[0].y, 10);
  EXPECT_EQ(got[1].x, 40);
  EXPECT_EQ(got[1].y, 70);
  // The moves between press and release carry button 1 and visit each interpolated point in order.
  std::vector<std::pair<int, int>> held;
  bool pressed = false;
  for (const auto& e : rec.events) {
    if (e["type"] == "ButtonPress") pressed = true;
    if (e["type"] == "ButtonRelease") break;
    if (pressed && e["type"] == "MotionNotify") {
      EXPECT_TRUE(e["state"].get<int>() & kButton1Mask);
      std::pair<int, int> p{e["rootX"], e["rootY"]};
      if (held.empty() || held.back() != p) held.push_back(p);
    }
  }
  EXPECT_EQ(held, (std::vector<std::pair<int, int>>{{20, 30}, {30, 50}, {40, 70}}));
  expectNothingHeld();
}

struct KeyCase {
  std::string spec;
  std::vector<int> modifierKeysyms;  // pressed before the key, in order
  int keysym;                        // level-0 keysym of the main key
  int state;                         // modifier state the main key arrives with
};

// The host may stop a long hold: the held button is let go before the process ends with the signal.
TEST(DeskhandMouse, StoppedHoldReleasesTheButton) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  const std::string path = testing_support::programPath("deskhand");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    ::execl(path.c_str(), path.c_str(), "click", "150", "160", "--hold-seconds", "20", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  recorder::collectUntil(rec, [](const auto& ev) { return !recorder::ofTypes(ev, {"ButtonPress"}).empty(); });
  ASSERT_NE(recorder::pointerMask() & kButton1Mask, 0) << "the hold did not start";
  ::kill(pid, SIGTERM);
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  expectNothingHeld();
}

TEST(DeskhandKey, CombinationsArriveWithTheirModifiersAndReleaseThem) {
  const std::vector<KeyCase> cases = {
      {"cmd+shift+t", {kKeysymSuperL, kKeysymShiftL}, 't', kMod4Mask | kShiftMask},
      {"Ctrl+A", {kKeysymControlL}, 'a', kControlMask},
      {"return", {}, kKeysymReturn, 0},
      // The server drops a second press of a key that is already down, so ctrl arrives once.
      {"ctrl+cmd+ctrl+a", {kKeysymControlL, kKeysymSuperL}, 'a', kControlMask | kMod4Mask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    auto result = runProgram("deskhand", {"key", c.spec});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    recorder::collectUntil(rec, [&](const auto& ev) {
      for (const auto& e : ev) {
        if (e["type"] == "KeyRelease" && e["keysym"] == c.keysym) return true;
      }
      return false;
    });
    auto presses = recorder::ofTypes(rec.events, {"KeyPress"});
    ASSERT_EQ(presses.size(), c.modifierKeysyms.size() + 1);
    for (std::size_t i = 0; i < c.modifierKeysyms.size(); ++i) EXPECT_EQ(presses[i]["keysym"], c.modifierKeysyms[i]);
    EXPECT_EQ(presses.back()["keysym"], c.keysym);
    EXPECT_EQ(presses.back()["state"].get<int>() & 0xff, c.state);
    recorder::collectUntil(
        rec, [&](const auto& ev) { return recorder::ofTypes(ev, {"KeyRelease"}).size() >= presses.size(); });
    expectNothingHeld();
  }
}

// deskhand type sends text in chunks of 20 UTF-16 units; a CR LF pair is one Return wherever the cut falls.
TEST(DeskhandType, CarriageReturnAndLineFeedAreOneReturnAcrossChunks) {
  for (std::size_t before : {std::size_t{5}, std::size_t{19}}) {
    SCOPED_TRACE(before);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    const std::string text = std::string(before, 'a') + "\r\nb";
    auto result = runProgram("deskhand", {"type", text});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    recorder::collectUntil(rec, [](const auto& ev) {
      auto releases = recorder::ofTypes(ev, {"KeyRelease"});
      return !releases.empty() && releases.back()["keysym"] == 'b';
    });
    std::size_t returns = 0;
    for (const auto& e : recorder::ofTypes(rec.events, {"KeyPress"})) returns += e["keysym"] == kKeysymReturn;
    EXPECT_EQ(returns, 1u);
  }
}

// With Caps Lock on, typed letters would come out in the other case: typing switches it off around the
// text and leaves it on afterwards.
TEST(DeskhandType, CapsLockDoesNotChangeTheText) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  auto capsLock = [] {
    auto result =
        runProgram("relaypost", {}, {},
                   "{\"type\":\"keydown\",\"code\":\"CapsLock\"}\n{\"type\":\"keyup\",\"code\":\"CapsLock\"}\n");
    EXPECT_EQ(result.status, 0);
  };
  constexpr int kLockMask = 2;
  capsLock();
  ASSERT_NE(recorder::pointerMask() & kLockMask, 0) << "Caps Lock did not turn on";
  auto result = runProgram("deskhand", {"type", "aB"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  recorder::collectUntil(rec, [](const auto& ev) {
    auto releases = recorder::ofTypes(ev, {"KeyRelease"});
    return std::count_if(releases.begin(), releases.end(), [](const auto& e) { return e["keysym"] == 0xffe5; }) >= 3;
  });
  std::string typed;
  for (const auto& e : recorder::ofTypes(rec.events, {"KeyPress"})) {
    const int keysym = e["keysym"];
    if (keysym < 'a' || keysym > 'z') continue;
    const int state = e["state"];
    const bool upper = ((state & kShiftMask) != 0) != ((state & kLockMask) != 0);
    typed += static_cast<char>(upper ? keysym - 'a' + 'A' : keysym);
  }
  EXPECT_EQ(typed, "aB");
  EXPECT_NE(recorder::pointerMask() & kLockMask, 0) << "Caps Lock was left off";
  capsLock();
  EXPECT_EQ(recorder::pointerMask() & kLockMask, 0);
}

// Characters missing from the keymap are bound for their chunk in one mapping change and given back in one:
// every change makes each X client reload its keymap.
TEST(DeskhandType, OneKeymapChangeBindsAChunkAndOneGivesItBack) {
  const struct {
    std::string text;
    std::size_t changes;
  } cases[] = {
      {"\u00e9\u65e5\u00f1", 2},
      // Two chunks of 20 UTF-16 units, each with characters outside the keymap.
      {"\u00e9\u65e5\u00f1" + std::string(17, 'x') + "\u00fc\u4e2d", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    const auto before = recorder::coreKeymap();
    // The first key of a run may make the server switch the core keyboard to the XTEST one, which clients
    // also hear of as a mapping change: that happens before the count starts.
    EXPECT_EQ(runProgram("deskhand", {"key", "escape"}).status, 0);
    recorder::collectUntil(rec, [](const auto& ev) { return !recorder::ofTypes(ev, {"KeyRelease"}).empty(); });
    while (recorder::pump(rec, 300)) {
    }
    rec.events.clear();
    auto result = runProgram("deskhand", {"type", c.text});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    auto keyboardChanges = [](const std::vector<json>& events) {
      std::size_t n = 0;
      for (const auto& e : recorder::ofTypes(events, {"MappingNotify"})) n += e["request"] == 1;
      return n;
    };
    recorder::collectUntil(rec, [&](const auto& ev) { return keyboardChanges(ev) >= c.changes; });
    while (recorder::pump(rec, 300)) {
    }
    EXPECT_EQ(keyboardChanges(rec.events), c.changes);
    recorder::expectLeftAsFound(before);
  }
}

// The X server keeps Ctrl+Alt with F1-F12 and the keypad operators for itself (switching virtual terminal or
// video mode) when they come through the keycodes whose upper levels name those actions. The combinations
// must reach the focused client instead, press and release.
TEST(ServerCombinations, CtrlAltFunctionAndKeypadKeysReachTheApp) {
  auto relaypost = [](const std::string& lines) { return runProgram("relaypost", {}, {}, lines); };
  const std::string ctrlAlt = ",\"modifiers\":{\"ctrl\":true,\"alt\":true}";
  const struct {
    std::string name;
    std::function<testing_support::ProgramResult()> run;
    int keysym;
  } cases[] = {
      {"key ctrl+alt+f8",
       [] {
         return runProgram("deskhand", {"key", "ctrl+alt+f8"});
       },
       0xffc5},
      {"key ctrl+alt+f1",
       [] {
         return runProgram("deskhand", {"key", "ctrl+alt+f1"});
       },
       0xffbe},
      {"relaypost NumpadAdd",
       [&] {
         return relaypost("{\"type\":\"keydown\",\"key\":\"+\",\"code\":\"NumpadAdd\"" + ctrlAlt + "}\n" +
                          "{\"type\":\"keyup\",\"key\":\"+\",\"code\":\"NumpadAdd\"" + ctrlAlt + "}\n");
       },
       0xffab},
      {"relaypost NumpadSubtract",
       [&] {
         return relaypost("{\"type\":\"keydown\",\"key\":\"-\",\"code\":\"NumpadSubtract\"" + ctrlAlt + "}\n" +
                          "{\"type\":\"keyup\",\"key\":\"-\",\"code\":\"NumpadSubtract\"" + ctrlAlt + "}\n");
       },
       0xffad},
      // Control and Alt held as keys of their own rather than as flags.
      {"relaypost F12 under held Control and Alt",
       [&] {
         return relaypost(
             "{\"type\":\"keydown\",\"key\":\"Control\",\"code\":\"ControlLeft\"}\n"
             "{\"type\":\"keydown\",\"key\":\"Alt\",\"code\":\"AltLeft\"}\n"
             "{\"type\":\"keydown\",\"key\":\"F12\",\"code\":\"F12\"}\n"
             "{\"type\":\"keyup\",\"key\":\"F12\",\"code\":\"F12\"}\n"
             "{\"type\":\"keyup\",\"key\":\"Alt\",\"code\":\"AltLeft\"}\n"
             "{\"type\":\"keyup\",\"key\":\"Control\",\"code\":\"ControlLeft\"}\n");
       },
       0xffc9},
  };
  constexpr int kMod1Mask = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    const auto before = recorder::coreKeymap();
    auto result = c.run();
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    recorder::collectUntil(rec, [&](const auto& ev) {
      for (const auto& e : recorder::ofTypes(ev, {"KeyRelease"})) {
        if (e["keysym"] == kKeysymControlL) return true;  // the last release of every case
      }
      return false;
    });
    std::vector<std::string> seen;
    for (const auto& e : recorder::ofTypes(rec.events, {"KeyPress", "KeyRelease"})) {
      if (e["keysym"] != c.keysym) continue;
      seen.push_back(e["type"]);
      EXPECT_EQ(e["state"].get<int>() & (kControlMask | kMod1Mask), kControlMask | kMod1Mask);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"KeyPress", "KeyRelease"}));
    recorder::expectLeftAsFound(before);
  }
}

TEST(DeskhandKey, UnknownKeyPostsNothing) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  auto result = runProgram("deskhand", {"key", "cmd+foo"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Unsupported key: 'foo'\n");
  recorder::pump(rec, 300);
  EXPECT_TRUE(recorder::ofTypes(rec.events, {"KeyPress", "KeyRelease"}).empty());
}

// The backend on its own: flags alone make the modifiers be held around the key, a key missing from the
// keymap (F13) is typed through a borrowed keycode, and a modifier our process left down is released.
TEST(EventBackend, FlagsHoldModifiersAndNothingOutlivesTheRelease) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  auto before = recorder::coreKeymap();
  auto source = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  ASSERT_NE(source, nullptr);
  for (bool down : {true, false}) {  // Fn posts nothing, not even the modifiers of its flags
    auto e = platform::eventCreateKeyboardEvent(source.get(), 63, down);
    ASSERT_TRUE(e);
    platform::eventSetFlags(*e, platform::kEventFlagMaskCommand | platform::kEventFlagMaskSecondaryFn);
    platform::eventPost(platform::kHIDEventTap, *e);
  }
  for (bool down : {true, false}) {
    auto e = platform::eventCreateKeyboardEvent(source.get(), 0, down);
    ASSERT_TRUE(e);
    platform::eventSetFlags(*e, platform::kEventFlagMaskControl | platform::kEventFlagMaskShift);
    platform::eventPost(platform::kHIDEventTap, *e);
  }
  for (bool down : {true, false}) {  // F13
    auto e = platform::eventCreateKeyboardEvent(source.get(), 105, down);
    platform::eventPost(platform::kHIDEventTap, *e);
  }
  auto shift = platform::eventCreateKeyboardEvent(source.get(), 56, true);  // left down on purpose
  platform::eventPost(platform::kHIDEventTap, *shift);
  platform::x11::releaseInput();

  recorder::collectUntil(rec, [](const auto& ev) { return recorder::ofTypes(ev, {"KeyRelease"}).size() >= 6; });
  auto presses = recorder::ofTypes(rec.events, {"KeyPress"});
  auto a = std::find_if(presses.begin(), presses.end(), [](const json& e) { return e["keysym"] == 'a'; });
  ASSERT_NE(a, presses.end());
  EXPECT_EQ((*a)["state"].get<int>() & 0xff, kControlMask | kShiftMask);
  auto f13 = std::find_if(presses.begin(), presses.end(), [](const json& e) { return e["keysym"] == 0xffca; });
  EXPECT_NE(f13, presses.end()) << "F13 did not arrive";
  EXPECT_TRUE(std::none_of(presses.begin(), presses.end(), [](const json& e) { return e["keysym"] == kKeysymSuperL; }))
      << "Fn's command flag pressed Super";
  expectNothingHeld();
  EXPECT_EQ(recorder::coreKeymap(), before) << "the borrowed keycode was not given back";
}

TEST(EventBackend, SourceAndEventsNeedADisplay) {
  EXPECT_NE(platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState), nullptr);
  EXPECT_TRUE(platform::eventCreateScrollWheelEvent2(nullptr, platform::kScrollEventUnitLine, 1, 3, 0, 0));
  auto result = runProgram("deskhand", {"click", "10", "10"}, {{"DISPLAY", ":99999"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("\"error\""), std::string::npos) << result.out;
}

// The recorder names a key by its keysym under the state it came with: "a" or, with shift down, "A".
bool isKeyA(const json& e) { return e["keysym"] == 0x61 || e["keysym"] == 0x41; }

// hold-key keeps the combination down for its time, the key carrying its modifier, and lets all of it go.
TEST(DeskhandKey, HoldKeyKeepsTheCombinationDownThenLetsGo) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  std::vector<int> downMidway;
  std::thread probe([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    downMidway = recorder::keysDown();
  });
  auto result = runProgram("deskhand", {"hold-key", "shift+a", "1.2"});
  probe.join();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(downMidway.size(), 2u) << "shift and a are not both down while held";
  recorder::collectUntil(rec, [](const auto& ev) {
    for (const auto& e : recorder::ofTypes(ev, {"KeyRelease"}))
      if (isKeyA(e)) return true;
    return false;
  });
  std::vector<std::string> seen;
  for (const auto& e : recorder::ofTypes(rec.events, {"KeyPress", "KeyRelease"})) {
    if (!isKeyA(e)) continue;
    seen.push_back(e["type"]);
    EXPECT_EQ(e["state"].get<int>() & kShiftMask, kShiftMask);
  }
  // Pressed first and released last; the X server's autorepeat may add press-release pairs between, as it
  // does for a key a person holds.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), "KeyPress");
  EXPECT_EQ(seen.back(), "KeyRelease");
  expectNothingHeld();
}

}  // namespace
