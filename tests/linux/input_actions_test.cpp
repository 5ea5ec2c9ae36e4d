// deskhand's middle, side and triple clicks, horizontal wheel, modifiers held around an action, move and
// cursor-position, and mouse-down / mouse-up across processes, on a real X server seen by a recording client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/linux/recorder_support.h"
#include "tests/support/program.h"

namespace {

using nlohmann::json;
using testing_support::runProgram;

constexpr int kShiftMask = 1, kControlMask = 4, kButton1Mask = 256, kButton3Mask = 1024;

struct Button {
  std::string type;
  int button;
  int x;
  int y;
  int state;
  bool operator==(const Button&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Button& b) {
  return out << b.type << " " << b.button << " at " << b.x << "," << b.y << " state " << b.state;
}

// The button events, with the modifier part of their state (Shift, Lock, Control, Mod1-Mod5).
std::vector<Button> buttons(const std::vector<json>& events) {
  std::vector<Button> out;
  for (const auto& e : recorder::ofTypes(events, {"ButtonPress", "ButtonRelease"}))
    out.push_back({e["type"], e["button"], e["rootX"], e["rootY"], e["state"].get<int>() & 0xff});
  return out;
}

std::vector<Button> clicks(int button, int count, int x, int y, int state = 0) {
  std::vector<Button> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({"ButtonPress", button, x, y, state});
    out.push_back({"ButtonRelease", button, x, y, state});
  }
  return out;
}

void expectNothingHeld() {
  EXPECT_EQ(recorder::keysDown(), std::vector<int>{}) << "a key is still down";
  EXPECT_EQ(recorder::pointerMask() & 0x1fff, 0) << "a modifier or button is still down";
}

void expectSuccess(const std::vector<std::string>& args) {
  auto result = runProgram("deskhand", args);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "{\"success\":true}\n");
}

void expectError(const std::vector<std::string>& args, const std::string& message) {
  auto result = runProgram("deskhand", args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, json({{"error", message}}).dump() + "\n");
}

struct Case {
  std::vector<std::string> args;
  std::vector<Button> expected;
};

TEST(DeskhandActions, ButtonsWheelsAndModifiersArriveAndNothingStaysHeld) {
  const std::vector<Case> cases = {
      {{"middle-click", "100", "120"}, clicks(2, 1, 100, 120)},
      {{"click", "110", "130", "--button", "back"}, clicks(8, 1, 110, 130)},
      {{"click", "120", "140", "--button", "forward"}, clicks(9, 1, 120, 140)},
      {{"triple-click", "300", "310"}, clicks(1, 3, 300, 310)},
      // Three columns per step, one click each: left is button 6, right button 7.
      {{"scroll", "left", "1", "--at", "70", "80"}, clicks(6, 3, 70, 80)},
      {{"scroll", "right", "2", "--at", "70", "80"}, clicks(7, 6, 70, 80)},
      // The modifiers are down while the buttons arrive, and let go after.
      {{"click", "50", "60", "--with", "shift"}, clicks(1, 1, 50, 60, kShiftMask)},
      {{"right-click", "50", "60", "--with", "ctrl+shift"}, clicks(3, 1, 50, 60, kShiftMask | kControlMask)},
      {{"scroll", "right", "1", "--at", "70", "80", "--with", "ctrl"}, clicks(7, 3, 70, 80, kControlMask)},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    expectSuccess(c.args);
    recorder::collectUntil(rec, [&](const auto& ev) { return buttons(ev).size() >= c.expected.size(); });
    EXPECT_EQ(buttons(rec.events), c.expected);
    expectNothingHeld();
  }
}

TEST(DeskhandActions, CursorPositionAfterMove) {
  expectSuccess({"move", "321", "234"});
  auto result = runProgram("deskhand", {"cursor-position"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{\"x\":321,\"y\":234}\n");
}

// mouse-down's press outlives its process and later runs that release what they hold themselves; a killed
// run's own press is still undone by the next run; mouse-up from another process lets it go.
TEST(DeskhandActions, MouseDownStaysUntilMouseUpFromAnotherProcess) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  expectSuccess({"mouse-down", "100", "120"});
  ASSERT_NE(recorder::pointerMask() & kButton1Mask, 0) << "the press did not outlive mouse-down";
  expectError({"mouse-down", "100", "120"}, "Mouse button 'left' is already down");

  // A move while it is down drags.
  expectSuccess({"move", "150", "160"});
  recorder::collectUntil(rec, [](const auto& ev) {
    for (const auto& e : recorder::ofTypes(ev, {"MotionNotify"}))
      if (e["rootX"] == 150 && e["rootY"] == 160) return true;
    return false;
  });
  bool dragged = false;
  for (const auto& e : recorder::ofTypes(rec.events, {"MotionNotify"}))
    if (e["rootX"] == 150 && e["rootY"] == 160) dragged = (e["state"].get<int>() & kButton1Mask) != 0;
  EXPECT_TRUE(dragged) << "the move did not carry the held button";

  // Another run's own press and release leave it down.
  expectSuccess({"middle-click", "150", "160"});
  EXPECT_NE(recorder::pointerMask() & kButton1Mask, 0);

  // A run killed while holding the right button: the next run lets go of the right button only.
  const std::string path = testing_support::programPath("deskhand");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(path.c_str(), path.c_str(), "click", "150", "160", "--button", "right", "--hold-seconds", "20",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  recorder::collectUntil(rec, [](const auto& ev) {
    for (const auto& e : recorder::ofTypes(ev, {"ButtonPress"}))
      if (e["button"] == 3) return true;
    return false;
  });
  ASSERT_NE(recorder::pointerMask() & kButton3Mask, 0) << "the hold did not start";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  expectSuccess({"move", "170", "180"});
  EXPECT_EQ(recorder::pointerMask() & kButton3Mask, 0) << "the killed run's button stayed down";
  EXPECT_NE(recorder::pointerMask() & kButton1Mask, 0) << "mouse-down's button was let go";

  expectSuccess({"mouse-up", "200", "210"});
  recorder::collectUntil(rec, [](const auto& ev) {
    for (const auto& e : recorder::ofTypes(ev, {"ButtonRelease"}))
      if (e["button"] == 1) return true;
    return false;
  });
  std::vector<Button> left;
  for (const Button& b : buttons(rec.events))
    if (b.button == 1) left.push_back(b);
  EXPECT_EQ(left, (std::vector<Button>{{"ButtonPress", 1, 100, 120, 0}, {"ButtonRelease", 1, 200, 210, 0}}));
  expectNothingHeld();
  expectError({"mouse-up", "200", "210"}, "Mouse button 'left' is not down");
}

// A click of the held button ends the press as any release does.
TEST(DeskhandActions, ClickOfTheHeldButtonReleasesIt) {
  expectSuccess({"mouse-down", "40", "50", "--button", "right"});
  ASSERT_NE(recorder::pointerMask() & kButton3Mask, 0);
  expectSuccess({"right-click", "40", "50"});
  expectNothingHeld();
}

}  // namespace
