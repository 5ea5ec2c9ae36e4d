// Whole-program tests of move, cursor-position, middle-click, triple-click, click --button, mouse-down,
// mouse-up, hold-key, horizontal scroll and the modifiers held around an action (--with), over the
// simulated desktop.
#include <gtest/gtest.h>

#include "tests/deskhand/input_journal_test.h"

namespace {

using namespace input_test;

const std::string kWithError = "--with requires modifier keys (cmd, shift, alt, ctrl, fn)";
constexpr double kMidX = 720, kMidY = 450;

std::string flagged(const std::string& line, std::uint64_t flags) { return line + " flags=" + hex(flags); }

// Key lines of a modifier pressed or let go, each followed by its 2 ms.
Journal keys(const std::vector<int>& codes, bool down) {
  Journal j;
  for (int code : codes) {
    j.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
    j.push_back(sleepUs(2000));
  }
  return j;
}

// A click of any button: move, settle, press, hold, release; flags on every mouse event when given.
Journal clickOf(const std::string& down, const std::string& up, double x, double y, int button, std::uint64_t flags = 0,
                std::uint64_t holdUs = 20000) {
  auto f = [&](const std::string& line) { return flags ? flagged(line, flags) : line; };
  return {f(mouse("move", x, y)), sleepUs(25000), f(mouse(down, x, y, button)), sleepUs(holdUs),
          f(mouse(up, x, y, button))};
}

Journal multiClick(double x, double y, int clicks, std::uint64_t flags = 0) {
  auto f = [&](const std::string& line) { return flags ? flagged(line, flags) : line; };
  Journal j = {f(mouse("move", x, y)), sleepUs(25000)};
  for (int n = 1; n <= clicks; ++n)
    j = j + Journal{f(mouse("down", x, y, 0, n)), sleepUs(20000), f(mouse("up", x, y, 0, n)), sleepUs(30000)};
  return j;
}

Journal horizontal(double x, double y, int columns, int steps) {
  Journal j = {mouse("move", x, y), sleepUs(25000), sleepUs(50000)};
  for (int i = 0; i < steps; ++i)
    j = j + Journal{"scroll unit=1 n=2 wheels=0," + std::to_string(columns) + ",0", sleepUs(16000)};
  return j;
}

struct Case {
  std::vector<std::string> args;
  json world;
  Journal journal;
  std::optional<std::string> error;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(joinArgs(c.args) + " " + c.world.dump());
    SimAnswer run = runDeskhand(c.args, c.world.is_null() ? json::object() : c.world);
    expectAnswer(run, c.error);
    EXPECT_EQ(run.journal, c.journal);
  }
}

TEST(InputActions, MoveAndItsUsage) {
  const std::string usage = "Usage: velmora-helper move <x> <y>";
  runCases({
      {{"move", "10", "20.5"}, {}, {mouse("move", 10, 20.5), sleepUs(25000)}, {}},
      {{"move", "-5", "1e2", "extra"}, {}, {mouse("move", -5, 100), sleepUs(25000)}, {}},
      // A button left down by mouse-down makes the move a drag of it, so that apps see the drag.
      {{"move", "3", "4"}, {{"heldButtons", {0}}}, {mouse("drag", 3, 4, 0), sleepUs(25000)}, {}},
      {{"move", "3", "4"}, {{"heldButtons", {1}}}, {mouse("rdrag", 3, 4, 1), sleepUs(25000)}, {}},
      {{"move", "3", "4"}, {{"heldButtons", {2}}}, {mouse("odrag", 3, 4, 2), sleepUs(25000)}, {}},
      {{"move"}, {}, {}, usage},
      {{"move", "1"}, {}, {}, usage},
      {{"move", "nan", "1"}, {}, {}, usage},
      {{"move", "1", "1e309"}, {}, {}, usage},
      {{"move", "1", "2"}, {{"fail", {"eventSource"}}}, {}, "Failed to simulate move"},
      // The move is the whole action here: losing it fails.
      {{"move", "1", "2"}, {{"fail", {"mouseEvent"}}}, {}, "Failed to simulate move"},
  });
}

TEST(InputActions, CursorPositionAnswersTheWorldsPointer) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "{\"x\":0,\"y\":0}\n"},
      {{{"pointer", {12.5, -7}}}, "{\"x\":12.5,\"y\":-7}\n"},
      // Reading the pointer drives nothing: no accessibility permission needed.
      {{{"pointer", {3, 4}}, {"trusted", false}}, "{\"x\":3,\"y\":4}\n"},
  };
  for (const auto& [world, answer] : cases) {
    SCOPED_TRACE(world.dump());
    SimAnswer run = runDeskhand({"cursor-position", "ignored"}, world);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, answer);
    EXPECT_EQ(run.journal, Journal{});
  }
  expectError(runDeskhand({"cursor-position"}, {{"fail", {"eventCreate"}}}), "Failed to read cursor position");
}

TEST(InputActions, WorldPointerAndHeldButtonsAreChecked) {
  for (const json& bad : {json{{"pointer", {1}}}, json{{"pointer", {1, "2"}}}, json{{"heldButtons", 0}},
                          json{{"heldButtons", {-1}}}, json{{"heldButtons", {"left"}}}}) {
    SCOPED_TRACE(bad.dump());
    SimAnswer run = runDeskhand({"cursor-position"}, bad);
    EXPECT_EQ(run.status, 2);
  }
}

TEST(InputActions, OtherButtonsAndTripleClick) {
  const std::string buttonError = "--button must be left, right, middle, back or forward";
  runCases({
      {{"middle-click", "5", "6"}, {}, clickOf("odown", "oup", 5, 6, 2), {}},
      {{"triple-click", "5", "6"}, {}, multiClick(5, 6, 3), {}},
      {{"click", "5", "6", "--button", "back"}, {}, clickOf("odown", "oup", 5, 6, 3), {}},
      {{"click", "5", "6", "--button", "forward"}, {}, clickOf("odown", "oup", 5, 6, 4), {}},
      {{"click", "5", "6", "--button", "middle", "--hold-seconds", "1"},
       {},
       clickOf("odown", "oup", 5, 6, 2, 0, 1000000),
       {}},
      {{"click", "5", "6", "--button", "right"}, {}, clickOf("rdown", "rup", 5, 6, 1), {}},
      {{"click", "5", "6", "--button", "left"}, {}, clickOf("down", "up", 5, 6, 0), {}},
      {{"click", "5", "6", "--button", "Back"}, {}, {}, buttonError},
      {{"click", "5", "6", "--button"}, {}, {}, buttonError},
      {{"click", "5", "6", "--button", "--hold-seconds", "1"}, {}, {}, buttonError},
      {{"middle-click", "5"}, {}, {}, "Usage: velmora-helper middle-click <x> <y> [--with <modifiers>]"},
      {{"triple-click", "x", "5"}, {}, {}, "Usage: velmora-helper triple-click <x> <y> [--with <modifiers>]"},
      {{"middle-click", "5", "6"}, {{"fail", {"eventSource"}}}, {}, "Failed to simulate middle-click"},
      {{"middle-click", "5", "6"},
       {{"failAfter", {{"mouseEvent", 2}}}},
       {mouse("move", 5, 6), sleepUs(25000), mouse("odown", 5, 6, 2), sleepUs(20000)},
       "Failed to simulate middle-click"},
      {{"triple-click", "5", "6"},
       {{"failAfter", {{"mouseEvent", 6}}}},
       multiClick(5, 6, 2) + Journal{mouse("down", 5, 6, 0, 3), sleepUs(20000)},
       "Failed to simulate triple-click"},
  });
}

// The modifiers go down before the action and come up after it, in reverse order, whatever way it ends.
TEST(InputActions, ModifiersAreHeldAroundEveryAction) {
  const std::uint64_t shift = 0x20000, ctrlShift = 0x60000;
  const Journal shiftDown = keys({56}, true), shiftUp = keys({56}, false);
  const Journal ctrlShiftDown = keys({59, 56}, true), ctrlShiftUp = keys({56, 59}, false);
  Journal drag = {flagged(mouse("move", 1, 2), shift), sleepUs(25000), flagged(mouse("down", 1, 2), shift),
                  sleepUs(20000)};
  for (int i = 1; i <= 2; ++i) drag = drag + Journal{flagged(mouse("drag", 1 + i, 2 + i), shift), sleepUs(16000)};
  drag.push_back(flagged(mouse("up", 3, 4), shift));
  Journal scroll = {flagged(mouse("move", 9, 8), ctrlShift), sleepUs(25000), sleepUs(50000)};
  scroll = scroll + Journal{flagged("scroll unit=1 n=2 wheels=0,-3,0", ctrlShift), sleepUs(16000)};
  runCases({
      {{"click", "1", "2", "--with", "shift"}, {}, shiftDown + clickOf("down", "up", 1, 2, 0, shift) + shiftUp, {}},
      {{"click", "1", "2", "--hold-seconds", "2", "--with", "Ctrl+Shift"},
       {},
       ctrlShiftDown + clickOf("down", "up", 1, 2, 0, ctrlShift, 2000000) + ctrlShiftUp,
       {}},
      {{"click", "1", "2", "--with", "shift", "--button", "back"},
       {},
       shiftDown + clickOf("odown", "oup", 1, 2, 3, shift) + shiftUp,
       {}},
      {{"double-click", "1", "2", "--with", "shift"}, {}, shiftDown + multiClick(1, 2, 2, shift) + shiftUp, {}},
      {{"triple-click", "1", "2", "--with", "shift"}, {}, shiftDown + multiClick(1, 2, 3, shift) + shiftUp, {}},
      {{"right-click", "1", "2", "--with", "shift"},
       {},
       shiftDown + clickOf("rdown", "rup", 1, 2, 1, shift) + shiftUp,
       {}},
      {{"middle-click", "1", "2", "--with", "ctrl+shift"},
       {},
       ctrlShiftDown + clickOf("odown", "oup", 1, 2, 2, ctrlShift) + ctrlShiftUp,
       {}},
      {{"drag", "1", "2", "3", "4", "--steps", "2", "--with", "shift"}, {}, shiftDown + drag + shiftUp, {}},
      {{"scroll", "right", "--with", "ctrl+shift", "1", "--at", "9", "8"},
       {},
       ctrlShiftDown + scroll + ctrlShiftUp,
       {}},
      // Half-way failures still let go of the modifiers.
      {{"click", "1", "2", "--with", "shift"},
       {{"failAfter", {{"mouseEvent", 2}}}},
       shiftDown +
           Journal{flagged(mouse("move", 1, 2), shift), sleepUs(25000), flagged(mouse("down", 1, 2), shift),
                   sleepUs(20000)} +
           shiftUp,
       "Failed to simulate click"},
      {{"double-click", "1", "2", "--with", "ctrl+shift"},
       {{"failAfter", {{"mouseEvent", 1}}}},
       ctrlShiftDown + Journal{flagged(mouse("move", 1, 2), ctrlShift), sleepUs(25000)} + ctrlShiftUp,
       "Failed to simulate double-click"},
      {{"drag", "1", "2", "3", "4", "--steps", "2", "--with", "shift"},
       {{"failAfter", {{"mouseEvent", 4}}}},
       shiftDown + Journal(drag.begin(), drag.end() - 1) + shiftUp,
       "Failed to simulate drag"},
      {{"scroll", "down", "--with", "shift"},
       {{"failAfter", {{"scrollEvent", 0}}}},
       shiftDown + Journal{flagged(mouse("move", kMidX, kMidY), shift), sleepUs(25000), sleepUs(50000)} + shiftUp,
       "Failed to simulate scroll"},
      // A modifier key that cannot be made is skipped; the action keeps the flags.
      {{"click", "1", "2", "--with", "shift"},
       {{"fail", {"keyboardEvent"}}},
       Journal{sleepUs(2000)} + clickOf("down", "up", 1, 2, 0, shift) + Journal{sleepUs(2000)},
       {}},
      // No event source: nothing is pressed at all.
      {{"click", "1", "2", "--with", "shift"}, {{"fail", {"eventSource"}}}, {}, "Failed to simulate click"},
      {{"click", "1", "2", "--with"}, {}, {}, kWithError},
      {{"click", "1", "2", "--with", "a"}, {}, {}, kWithError},
      {{"click", "1", "2", "--with", "shift+a"}, {}, {}, kWithError},
      {{"click", "1", "2", "--with", "+"}, {}, {}, kWithError},
      {{"scroll", "up", "--with", "return"}, {}, {}, kWithError},
      {{"drag", "1", "2", "3", "4", "--with", ""}, {}, {}, kWithError},
      {{"middle-click", "1", "2", "--with", "super"}, {}, {}, kWithError},
      // The coordinates are checked first.
      {{"click", "x", "2", "--with", "a"}, {}, {}, "Usage: velmora-helper click <x> <y> [--hold-seconds N]"},
  });
}

TEST(InputActions, HorizontalScroll) {
  runCases({
      {{"scroll", "left"}, {}, horizontal(kMidX, kMidY, 3, 3), {}},
      {{"scroll", "right", "2", "--at", "10", "20"}, {}, horizontal(10, 20, -3, 2), {}},
      {{"scroll", "right", "-1"}, {}, horizontal(kMidX, kMidY, -3, 0), {}},
      {{"scroll", "left", "--at", "nan", "1"}, {}, {}, "Usage: velmora-helper scroll <direction> [steps] [--at x y]"},
  });
}

// mouse-down leaves its press for later runs; the simulated desktop starts each run from the world, whose
// heldButtons stand for what an earlier mouse-down left.
TEST(InputActions, MouseDownAndUpAcrossRuns) {
  const std::string downUsage = "Usage: velmora-helper mouse-down <x> <y> [--button left|right|middle]";
  const std::string buttonError = "--button must be left, right or middle";
  runCases({
      // The press is marked to stay and nothing lets it go.
      {{"mouse-down", "5", "6"}, {}, {mouse("move", 5, 6), sleepUs(25000), mouse("down", 5, 6) + " keep"}, {}},
      {{"mouse-down", "5", "6", "--button", "right"},
       {{"heldButtons", {0}}},
       {mouse("move", 5, 6), sleepUs(25000), mouse("rdown", 5, 6, 1) + " keep"},
       {}},
      {{"mouse-down", "5", "6", "--button", "middle"},
       {},
       {mouse("move", 5, 6), sleepUs(25000), mouse("odown", 5, 6, 2) + " keep"},
       {}},
      {{"mouse-down", "5", "6"}, {{"heldButtons", {0}}}, {}, "Mouse button 'left' is already down"},
      {{"mouse-down", "5", "6", "--button", "middle"},
       {{"heldButtons", {2}}},
       {},
       "Mouse button 'middle' is already down"},
      {{"mouse-up", "7", "8"}, {{"heldButtons", {0}}}, {mouse("drag", 7, 8), sleepUs(25000), mouse("up", 7, 8)}, {}},
      {{"mouse-up", "7", "8", "--button", "right"},
       {{"heldButtons", {1, 0}}},
       {mouse("rdrag", 7, 8, 1), sleepUs(25000), mouse("rup", 7, 8, 1)},
       {}},
      {{"mouse-up", "7", "8"}, {}, {}, "Mouse button 'left' is not down"},
      {{"mouse-up", "7", "8", "--button", "right"}, {{"heldButtons", {0}}}, {}, "Mouse button 'right' is not down"},
      // A click of the held button releases it like any click.
      {{"click", "7", "8"}, {{"heldButtons", {0}}}, clickOf("down", "up", 7, 8, 0), {}},
      {{"mouse-down", "5", "6", "--button", "back"}, {}, {}, buttonError},
      {{"mouse-up", "5", "6", "--button"}, {{"heldButtons", {0}}}, {}, buttonError},
      {{"mouse-down", "5"}, {}, {}, downUsage},
      {{"mouse-down", "inf", "5"}, {}, {}, downUsage},
      {{"mouse-up"}, {}, {}, "Usage: velmora-helper mouse-up <x> <y> [--button left|right|middle]"},
      {{"mouse-down", "5", "6"}, {{"fail", {"eventSource"}}}, {}, "Failed to simulate mouse-down"},
      {{"mouse-down", "5", "6"},
       {{"failAfter", {{"mouseEvent", 1}}}},
       {mouse("move", 5, 6), sleepUs(25000)},
       "Failed to simulate mouse-down"},
      {{"mouse-up", "5", "6"},
       {{"heldButtons", {0}}, {"failAfter", {{"mouseEvent", 1}}}},
       {mouse("drag", 5, 6), sleepUs(25000)},
       "Failed to simulate mouse-up"},
  });
}

TEST(InputActions, HoldKey) {
  const std::string usage = "Usage: velmora-helper hold-key <key-spec> <seconds>";
  runCases({
      {{"hold-key", "shift+a", "1.5"},
       {},
       keys({56}, true) + Journal{"key 0 down flags=0x20000", sleepUs(1500000), "key 0 up flags=0x20000"} +
           keys({56}, false),
       {}},
      {{"hold-key", "a", "0"}, {}, {"key 0 down flags=0x0", sleepUs(20000), "key 0 up flags=0x0"}, {}},
      {{"hold-key", "return", "20"}, {}, {"key 36 down flags=0x0", sleepUs(20000000), "key 36 up flags=0x0"}, {}},
      // Modifiers alone are held as they are.
      {{"hold-key", "ctrl+shift", "2"},
       {},
       keys({59, 56}, true) + Journal{sleepUs(2000000)} + keys({56, 59}, false),
       {}},
      {{"hold-key", "a", "20.5"}, {}, {}, "<seconds> must be between 0 and 20"},
      {{"hold-key", "a", "-1"}, {}, {}, "<seconds> must be between 0 and 20"},
      {{"hold-key", "a", "nan"}, {}, {}, "<seconds> must be between 0 and 20"},
      {{"hold-key", "a", "abc"}, {}, {}, "<seconds> requires a number"},
      {{"hold-key", "a", ""}, {}, {}, "<seconds> requires a number"},
      {{"hold-key", "nokey", "abc"}, {}, {}, "<seconds> requires a number"},
      {{"hold-key", "a"}, {}, {}, usage},
      {{"hold-key"}, {}, {}, usage},
      {{"hold-key", "a", "1"}, {{"fail", {"eventSource"}}}, {}, "Failed to simulate key press 'a'"},
      // The main key is not delivered: the modifiers are still let go.
      {{"hold-key", "shift+a", "1"},
       {{"fail", {"eventPost"}}},
       {sleepUs(2000), sleepUs(2000)},
       "Failed to simulate key press 'shift+a'"},
  });
  SimAnswer run = runDeskhand({"hold-key", "ctrl+nokey", "1"});
  expectError(run, "Failed to simulate key press 'ctrl+nokey'");
  EXPECT_EQ(run.err, "Unsupported key: 'nokey'\n");
  EXPECT_EQ(run.journal, Journal{});
}

}  // namespace
