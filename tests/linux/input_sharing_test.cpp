// Several of our programs posting on one display: concurrent typing runs and a relaypost borrow spare keycodes
// without crossing each other's characters, a run that cannot borrow what it needs fails instead of
// answering success, and what a killed run left bound or held is undone by the next run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "platform/x11/input_claims.h"
#include "tests/linux/recorder_support.h"
#include "tests/support/program.h"

namespace {

using nlohmann::json;
using testing_support::ProgramResult;
using testing_support::runProgram;

constexpr int kButton1Mask = 256;

// `count` consecutive CJK characters from `first`: none is in the keymap.
std::u16string cjk(char16_t first, int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) text += static_cast<char16_t>(first + i);
  return text;
}

// The keysyms of the presses that arrived, in order.
std::vector<std::uint32_t> pressedKeysyms(const std::vector<json>& events) {
  std::vector<std::uint32_t> out;
  for (const auto& e : recorder::ofTypes(events, {"KeyPress"})) out.push_back(e["keysym"]);
  return out;
}

// The presses of the given keysyms, in the order they arrived.
std::vector<std::uint32_t> onlyThese(const std::vector<std::uint32_t>& pressed, const std::vector<std::uint32_t>& of) {
  const std::set<std::uint32_t> wanted(of.begin(), of.end());
  std::vector<std::uint32_t> out;
  for (std::uint32_t sym : pressed) {
    if (wanted.count(sym)) out.push_back(sym);
  }
  return out;
}

std::vector<std::uint32_t> keysymsOf(const std::u16string& text) {
  std::vector<std::uint32_t> out;
  for (char16_t c : text) out.push_back(0x01000000u + c);
  return out;
}

// A program started with its standard input on a pipe that stays open until closed here.
struct Started {
  pid_t pid = -1;
  int input = -1;
};

Started startProgram(const std::string& name, const std::vector<std::string>& args) {
  Started s;
  int fds[2];
  if (::pipe(fds) != 0) return s;
  const std::string path = testing_support::programPath(name);
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  s.pid = ::fork();
  if (s.pid == 0) {
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  s.input = fds[1];
  return s;
}

void killAndReap(Started& s) {
  ::kill(s.pid, SIGKILL);
  ::waitpid(s.pid, nullptr, 0);
  if (s.input >= 0) ::close(s.input);
  s = {};
}

// Three typing runs at once, each with 30 characters outside the keymap (90 together, five times the spare
// keycodes of the default map), and a relaypost pressing F13-F20, which the keymap lacks too: each run's
// characters arrive exactly once and in order, every key exactly once.
TEST(SharedDisplay, ConcurrentRunsDoNotCrossTheirCharacters) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  const auto before = recorder::coreKeymap();
  const std::u16string texts[] = {cjk(0x4e00, 30), cjk(0x4e64, 30), cjk(0x4ec8, 30)};
  std::string relayLines;
  const std::vector<std::uint32_t> functionKeys = {0xffca, 0xffcb, 0xffcc, 0xffcd, 0xffce, 0xffcf, 0xffd0, 0xffd1};
  for (int round = 0; round < 3; ++round) {
    for (int f = 13; f <= 20; ++f) {
      const std::string code = "\"F" + std::to_string(f) + "\"";
      relayLines += "{\"type\":\"keydown\",\"key\":" + code + ",\"code\":" + code + "}\n";
      relayLines += "{\"type\":\"keyup\",\"key\":" + code + ",\"code\":" + code + "}\n";
    }
  }
  std::vector<std::future<ProgramResult>> runs;
  for (const auto& text : texts) {
    runs.push_back(std::async(std::launch::async, [t = text::toUtf8(text)] {
      return runProgram("deskhand", {"type", t});
    }));
  }
  auto relay = std::async(std::launch::async, [&] { return runProgram("relaypost", {}, {}, relayLines); });
  for (auto& run : runs) {
    const ProgramResult result = run.get();
    EXPECT_EQ(result.out, "{\"success\":true}\n") << result.err;
  }
  EXPECT_EQ(relay.get().status, 0);
  recorder::collectUntil(rec, [](const auto& ev) { return recorder::ofTypes(ev, {"KeyRelease"}).size() >= 90 + 24; });
  const std::vector<std::uint32_t> pressed = pressedKeysyms(rec.events);
  for (const auto& text : texts) {
    const std::vector<std::uint32_t> want = keysymsOf(text);
    EXPECT_EQ(onlyThese(pressed, want), want);
  }
  for (std::uint32_t key : functionKeys) {
    EXPECT_EQ(onlyThese(pressed, {key}).size(), 3u) << "F" << (key - 0xffbe + 1);
  }
  EXPECT_EQ(pressed.size(), 90u + 24u) << "characters arrived that no run typed";
  recorder::expectLeftAsFound(before);
}

// A run that cannot borrow the keycodes it needs answers an error and types nothing of the chunk: while
// another program keeps the keymap lock past the bound, and when the keymap has no spare keycode at all.
TEST(SharedDisplay, RunThatCannotBorrowFailsInsteadOfDroppingCharacters) {
  recorder::Recorder rec;
  ASSERT_TRUE(recorder::start(rec));
  const auto before = recorder::coreKeymap();
  {
    platform::x11::KeymapLock held = platform::x11::lockKeymap(std::chrono::steady_clock::now());
    ASSERT_TRUE(held);
    auto result = runProgram("deskhand", {"type", "a\u65e5b"});
    EXPECT_EQ(result.out, "{\"error\":\"Failed to simulate typing\"}\n");
    EXPECT_EQ(result.status, 1);
  }
  // Every spare keycode taken, as another tool that binds them would leave them.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int perKeycode = static_cast<int>(before.size() / (setup->max_keycode - setup->min_keycode + 1u));
  std::vector<xcb_keycode_t> spare;
  for (int k = std::max<int>(setup->min_keycode, 9); k <= setup->max_keycode; ++k) {
    bool empty = true;
    for (int col = 0; col < perKeycode; ++col) empty &= before[(k - setup->min_keycode) * perKeycode + col] == 0;
    if (empty) spare.push_back(static_cast<xcb_keycode_t>(k));
  }
  ASSERT_FALSE(spare.empty());
  auto bindAll = [&](xcb_keysym_t sym) {
    std::vector<xcb_keysym_t> syms(static_cast<std::size_t>(perKeycode), sym);
    for (xcb_keycode_t k : spare)
      xcb_change_keyboard_mapping(c, 1, k, static_cast<std::uint8_t>(perKeycode), syms.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  };
  bindAll(0xffffff);  // VoidSymbol
  auto result = runProgram("deskhand", {"type", "a\u65e5b"});
  bindAll(0);
  xcb_disconnect(c);
  EXPECT_EQ(result.out, "{\"error\":\"Failed to simulate typing\"}\n");
  recorder::pump(rec, 300);
  EXPECT_EQ(pressedKeysyms(rec.events), std::vector<std::uint32_t>{}) << "part of the chunk was typed";
  recorder::expectLeftAsFound(before);
}

// A run killed outright (SIGKILL: nothing of ours runs) leaves its borrowed keycodes bound and its keys and
// buttons down; the next run of any of our programs puts them back before it posts.
TEST(SharedDisplay, NextRunUndoesWhatAKilledRunLeft) {
  struct Case {
    std::string name;
    std::function<Started(recorder::Recorder&)> start;  // gives the run at a moment it holds something
    bool holdsInput;                                    // keys and a button are down when it is killed
    std::vector<std::string> next;                      // then this deskhand command runs
  };
  const Case cases[] = {
      {"relaypost holding F13, Shift and the left button",
       [](recorder::Recorder& rec) {
         Started relay = startProgram("relaypost", {});
         const std::string lines =
             "{\"type\":\"keydown\",\"key\":\"Shift\",\"code\":\"ShiftLeft\"}\n"
             "{\"type\":\"keydown\",\"key\":\"F13\",\"code\":\"F13\"}\n"
             "{\"type\":\"mousedown\",\"x\":240,\"y\":250,\"button\":\"left\"}\n";
         EXPECT_EQ(::write(relay.input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
         recorder::collectUntil(rec, [](const auto& ev) { return !recorder::ofTypes(ev, {"ButtonPress"}).empty(); });
         return relay;
       },
       true,
       {"key", "escape"}},
      {"deskhand typing 400 characters outside the keymap",
       [](recorder::Recorder& rec) {
         Started typing = startProgram("deskhand", {"type", text::toUtf8(cjk(0x5000, 400))});
         // Past the first chunk: most of a run's time is spent with a chunk's keycodes borrowed.
         recorder::collectUntil(rec, [](const auto& ev) { return pressedKeysyms(ev).size() >= 25; });
         return typing;
       },
       false,
       {"click", "5", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder::Recorder rec;
    ASSERT_TRUE(recorder::start(rec));
    const auto before = recorder::coreKeymap();
    // A kill that falls between two chunks leaves nothing behind: try again until one leaves something.
    bool leftSomething = false;
    for (int attempt = 0; attempt < 5 && !leftSomething; ++attempt) {
      rec.events.clear();
      Started run = c.start(rec);
      ASSERT_GT(run.pid, 0);
      killAndReap(run);
      leftSomething = recorder::coreKeymap() != before;
    }
    ASSERT_TRUE(leftSomething) << "no kill left a keycode bound";
    if (c.holdsInput) {
      EXPECT_NE(recorder::keysDown(), std::vector<int>{});
      EXPECT_NE(recorder::pointerMask() & kButton1Mask, 0);
    }
    auto next = runProgram("deskhand", c.next);
    EXPECT_EQ(next.out, "{\"success\":true}\n") << next.err;
    recorder::expectLeftAsFound(before);
  }
}

}  // namespace
