// Reading the X CLIPBOARD with xclip as the owner: text (ASCII, Unicode, Latin-1 STRING, 10 MB through
// INCR), file lists, images, and an owner that never answers; and with hostile owners of our own
// (build/bin/xclipowner): endless INCR transfers and a huge TARGETS list.
#include "deskhand/cli/clipboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/x11/x_connection.h"
#include "tests/support/program.h"

extern char** environ;

namespace {

xcb_window_t clipboardOwner() {
  xcb_connection_t* conn = platform::x11::connection();
  auto r = platform::x11::reply(
      xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, platform::x11::atom("CLIPBOARD")), nullptr));
  return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// Ends an owner process and waits until the clipboard has no owner, so the next case starts clean.
void endOwner(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  for (int i = 0; i < 500 && clipboardOwner() != XCB_WINDOW_NONE; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// xclip serving one file as one target, in the foreground so that we can stop and end it.
struct XclipOwner {
  pid_t pid = 0;
  XclipOwner(const std::string& target, const std::string& content) {
    std::string path = testing_support::writeTempFile("clip", content);
    std::vector<std::string> store{"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", path};
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && clipboardOwner() == XCB_WINDOW_NONE; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XclipOwner(const XclipOwner&) = delete;
  XclipOwner& operator=(const XclipOwner&) = delete;
  ~XclipOwner() { endOwner(pid); }
};

using Types = std::vector<std::string>;

TEST(LinuxClipboard, NoOwnerIsEmpty) {
  ASSERT_EQ(clipboardOwner(), XCB_WINDOW_NONE);
  EXPECT_EQ(platform::pasteboardTypes(), Types{});
  EXPECT_FALSE(platform::pasteboardStringForType(platform::kPasteboardTypeString));
  EXPECT_EQ(deskhand::readClipboard().content, "empty");
}

struct TextCase {
  const char* title;
  const char* target;
  std::string content;
  std::string expected;
};

TEST(LinuxClipboard, ReadsText) {
  std::string big(10 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
  const TextCase cases[] = {
      {"ascii", "UTF8_STRING", "hello", "hello"},
      {"unicode", "UTF8_STRING", "h\u00e9llo w\u00f6rld \u2713 \u65e5\u672c \U0001F600",
       "h\u00e9llo w\u00f6rld \u2713 \u65e5\u672c \U0001F600"},
      {"latin-1 STRING only", "STRING", "caf\xe9", "caf\u00e9"},
      {"MIME text only", "text/plain", "gr\u00fc\u00df \u65e5", "gr\u00fc\u00df \u65e5"},
      {"MIME text with charset only", "text/plain;charset=utf-8", "na\u00efve", "na\u00efve"},
      {"10 MB through INCR", "UTF8_STRING", big, big},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.title);
    XclipOwner owner(c.target, c.content);
    std::optional<Types> types = platform::pasteboardTypes();
    ASSERT_TRUE(types);
    EXPECT_EQ(*types, Types{std::string(platform::kPasteboardTypeString)});
    auto start = std::chrono::steady_clock::now();
    deskhand::ClipboardResponse answer = deskhand::readClipboard();
    std::cout << "[ " << c.title << ": "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
              << " ms ]\n";
    EXPECT_EQ(answer.content, "text");
    ASSERT_TRUE(answer.text);
    EXPECT_EQ(answer.text->size(), c.expected.size());
    EXPECT_TRUE(*answer.text == c.expected);
  }
}

struct KindCase {
  const char* target;
  Types types;
  const char* content;
};

TEST(LinuxClipboard, ReportsTheKindOfOtherContent) {
  const KindCase cases[] = {
      {"text/uri-list", {"public.file-url"}, "files"},
      {"x-special/gnome-copied-files", {"public.file-url"}, "files"},
      {"image/png", {"public.png"}, "image"},
      {"image/tiff", {"public.tiff"}, "image"},
      {"application/x-example", {"application/x-example"}, "other"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.target);
    XclipOwner owner(c.target, "file:///tmp/a\n");
    EXPECT_EQ(platform::pasteboardTypes(), c.types);
    EXPECT_FALSE(platform::pasteboardStringForType(platform::kPasteboardTypeString));
    deskhand::ClipboardResponse answer = deskhand::readClipboard();
    EXPECT_EQ(answer.content, c.content);
    EXPECT_FALSE(answer.text);
  }
}

// A stopped owner never answers: the text is offered as far as we can tell, and cannot be read.
TEST(LinuxClipboard, SilentOwnerGivesUnreadableText) {
  XclipOwner owner("UTF8_STRING", "never delivered");
  ASSERT_NE(clipboardOwner(), XCB_WINDOW_NONE);
  kill(owner.pid, SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  std::optional<Types> types = platform::pasteboardTypes();
  std::optional<std::string> text = platform::pasteboardStringForType(platform::kPasteboardTypeString);
  std::cout << "[ silent owner: "
            << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() << " ms ]\n";
  // readClipboard turns exactly this into the unreadable-text error.
  EXPECT_EQ(types, Types{std::string(platform::kPasteboardTypeString)});
  EXPECT_FALSE(text);
  kill(owner.pid, SIGCONT);
}

// Starts build/bin/NAME with its standard output on a pipe; gives the pid and the pipe's reading end.
pid_t startWithOutputPipe(const std::string& name, const std::vector<std::string>& args, int& output) {
  std::vector<std::string> store{testing_support::programPath(name)};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  output = out[0];
  return pid;
}

// One of our hostile owners (tests/linux/tools/xclipowner.cpp), started and waited for until it owns the
// clipboard.
struct HostileOwner {
  pid_t pid = 0;
  explicit HostileOwner(const std::vector<std::string>& mode) {
    int out = -1;
    pid = startWithOutputPipe("xclipowner", mode, out);
    std::string said;
    char buffer[64];
    pollfd readable{out, POLLIN, 0};
    while (said.find('\n') == std::string::npos && poll(&readable, 1, 10'000) > 0) {
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out);
    EXPECT_EQ(said, "ready\n");
  }
  HostileOwner(const HostileOwner&) = delete;
  HostileOwner& operator=(const HostileOwner&) = delete;
  ~HostileOwner() { endOwner(pid); }
};

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A deskhand child watched from outside: stopped when it is still running after 20 s or when it holds
// more than 300 MB (more under AddressSanitizer), so that a fault shows as a failure rather than a hung test or an
// exhausted machine. These are fault detectors, not measures: a sound read ends long before and far below them.
struct WatchedRun {
  int status = -1;
  std::string out;
  long peakKiB = 0;
  bool hung = false;
  bool tooBig = false;
  double seconds = 0;
};

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds up to 256 MB of freed memory in quarantine, and its shadow on top.
constexpr long kMemoryBoundKiB = 700 * 1024;
#else
constexpr long kMemoryBoundKiB = 300 * 1024;
#endif

WatchedRun runDeskhandWatched(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  int out = -1;
  const pid_t pid = startWithOutputPipe("deskhand", args, out);

  WatchedRun run;
  bool outOpen = true;
  int status = 0;
  rusage usage{};
  for (;;) {
    pollfd readable{out, POLLIN, 0};
    if (outOpen && poll(&readable, 1, 50) > 0) {
      char buffer[4096];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) outOpen = false;
    } else if (!outOpen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (residentKiB(pid) > kMemoryBoundKiB) run.tooBig = true;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) run.hung = true;
    if (run.tooBig || run.hung) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (char buffer[4096]; outOpen;) {
    ssize_t n = read(out, buffer, sizeof buffer);
    if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    outOpen = n > 0;
  }
  close(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  return run;
}

struct HostileCase {
  const char* title;
  std::vector<std::string> mode;
  int status;
  nlohmann::json answer;  // the error's beginning, or the whole answer
};

// Owners that never finish a transfer: the read ends at its deadline or at the size cap, with the answer
// for unreadable text, in bounded memory. A huge TARGETS list with two distinct atoms reads normally.
TEST(LinuxClipboard, HostileOwnersGetAnAnswerInBoundedTimeAndMemory) {
  const std::string unreadable = "Could not read the text on the clipboard.";
  const HostileCase cases[] = {
      {"INCR chunks without end", {"--incr-forever"}, 1, {{"error", unreadable}}},
      {"INCR with one byte every 0.9 s", {"--incr-trickle"}, 1, {{"error", unreadable}}},
      {"60,000 TARGETS, 2 distinct", {"--targets", "60000"}, 0, {{"content", "text"}, {"text", "hello"}}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.title);
    HostileOwner owner(c.mode);
    WatchedRun run = runDeskhandWatched({"read-clipboard"});
    std::cout << "[ " << c.title << ": " << run.seconds << " s, peak " << run.peakKiB / 1024 << " MiB ]\n";
    EXPECT_FALSE(run.hung);
    EXPECT_FALSE(run.tooBig);
    EXPECT_LT(run.peakKiB, kMemoryBoundKiB);
    EXPECT_EQ(run.status, c.status);
    nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
    if (c.answer.contains("error")) {
      const std::string prefix = c.answer["error"];
      const std::string error = answer.is_object() ? answer.value("error", std::string()) : std::string();
      EXPECT_EQ(error.substr(0, prefix.size()), prefix) << run.out;
    } else {
      EXPECT_EQ(answer, c.answer) << run.out;
    }
  }
}

// The number of requests this process has sent on the backend's connection so far.
unsigned requestsSent() {
  xcb_connection_t* conn = platform::x11::connection();
  unsigned sequence = xcb_get_input_focus(conn).sequence;
  platform::x11::reply(xcb_get_input_focus_reply(conn, xcb_get_input_focus_cookie_t{sequence}, nullptr));
  return sequence;
}

// Atom names are asked for once per distinct atom, not once per entry of the list: the types and the
// text (each reads TARGETS) take a handful of requests.
TEST(LinuxClipboard, AHugeTargetsListCostsAFewRequests) {
  HostileOwner owner({"--targets", "60000"});
  const unsigned before = requestsSent();
  std::optional<Types> types = platform::pasteboardTypes();
  std::optional<std::string> text = platform::pasteboardStringForType(platform::kPasteboardTypeString);
  const unsigned sent = requestsSent() - before - 1;
  EXPECT_EQ(types, Types{std::string(platform::kPasteboardTypeString)});
  EXPECT_EQ(text, "hello");
  std::cout << "[ requests for the types and the text: " << sent << " ]\n";
  EXPECT_LT(sent, 40u);
}

}  // namespace
