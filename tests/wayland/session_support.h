// Helpers of the tests that run inside a private sway session: child processes held by RAII handles,
// tools run to completion behind a fail-safe, and the recording GTK window
// (tests/wayland/apps/key_recorder.py), whose JSON lines are read back from its log file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/geometry.h"
#include "platform/linux/unique_fd.h"
#include "platform/wayland/sway_ipc.h"
#include "tests/support/program.h"

extern char** environ;

namespace wayland_test {

using nlohmann::json;

// Polls `condition` every 20 ms until it holds; false when it still does not after `seconds` (a fail-safe
// against a hang, never a measure: tests assert on the condition, not on the time it took).
template <typename Condition>
bool eventually(Condition condition, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string freshPath(const std::string& name) {
  static int counter = 0;
  return testing_support::tempDir() + "/" + std::to_string(++counter) + "-" + name;
}

// A child process in a process group of its own (so that whatever it starts goes with it). The handle
// owns it: the group is killed and the child reaped when the handle goes, unless it was reaped already.
struct Child {
  pid_t pid = -1;
  int input = -1;  // the write end of its standard input, when it was given a pipe
  int status = -1;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept
      : pid(std::exchange(other.pid, -1)), input(std::exchange(other.input, -1)), status(other.status) {}
  Child& operator=(Child&& other) noexcept {
    std::swap(pid, other.pid);
    std::swap(input, other.input);
    std::swap(status, other.status);
    return *this;
  }
  ~Child() {
    if (input >= 0) ::close(input);
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct SpawnOptions {
  bool inputPipe = false;  // else standard input is inputFile, or /dev/null
  std::string inputFile;
  std::string outputFile;       // standard output and error; /dev/null when empty
  bool defaultSignals = false;  // start with no blocked signals and the stopping signals at their default
};

inline Child spawnChild(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  Child child;
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (options.inputPipe) {
    // A child that went away must show as a failed write, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.inputPipe)
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, options.inputFile.empty() ? "/dev/null" : options.inputFile.c_str(),
                                     O_RDONLY, 0);
  const std::string output = options.outputFile.empty() ? "/dev/null" : options.outputFile;
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETPGROUP;
  if (options.defaultSignals) {
    // A host starts relaypost with the stopping signals at their default; the test runner may not.
    sigset_t none, stopping;
    sigemptyset(&none);
    sigemptyset(&stopping);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopping, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stopping);
    flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) child.pid = pid;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (options.inputPipe) {
    ::close(pipeEnds[0]);
    child.input = pipeEnds[1];
  }
  return child;
}

// Whether the child has ended (and is reaped); its wait status is then in `status`.
inline bool reaped(Child& child) {
  if (child.pid <= 0) return true;
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
  child.status = status;
  child.pid = -1;
  return true;
}

// Sends the signal and waits for the child to end; false when it was still running after the fail-safe
// (it is then killed).
inline bool endChild(Child& child, int signal, double failSafeSeconds = 10) {
  if (child.pid <= 0) return true;
  ::kill(child.pid, signal);
  if (eventually([&] { return reaped(child); }, failSafeSeconds)) return true;
  ::kill(-child.pid, SIGKILL);
  ::waitpid(child.pid, &child.status, 0);
  child.pid = -1;
  return false;
}

struct ToolResult {
  int status = -1;  // exit status; 128 + signal when killed; -1 when stopped after the fail-safe
  std::string out;  // standard output and error together
};

// Runs a program (found on PATH, or a path) to its end with the given standard input.
inline ToolResult runTool(const std::vector<std::string>& args, const std::string& input = "",
                          double failSafeSeconds = 60) {
  SpawnOptions options;
  if (!input.empty()) options.inputFile = testing_support::writeTempFile("input", input);
  options.outputFile = freshPath("output");
  Child child = spawnChild(args, options);
  ToolResult result;
  if (child.pid <= 0) return result;
  if (eventually([&] { return reaped(child); }, failSafeSeconds)) {
    result.status = WIFEXITED(child.status) ? WEXITSTATUS(child.status)
                                            : 128 + (WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0);
  }
  result.out = readFile(options.outputFile);
  return result;
}

// A built program of ours (build/bin/NAME).
inline ToolResult runOurs(const std::string& name, std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), testing_support::programPath(name));
  return runTool(args, input);
}

// --- the recording window

struct Recorder {
  Child app;
  std::string log;
  std::size_t offset = 0;  // bytes of the log read so far
  std::string partial;     // the start of a line not yet complete
  std::vector<json> events;
  json layout;  // the "ready" line: window size, entry and click area
  platform::wayland::ToplevelWindow window;
};

// Reads what the app appended to its log; true when there was anything.
inline bool pumpRecorder(Recorder& r) {
  std::ifstream in(r.log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(r.offset));
  std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (more.empty()) return false;
  r.offset += more.size();
  r.partial += more;
  for (std::size_t nl; (nl = r.partial.find('\n')) != std::string::npos;) {
    json line = json::parse(r.partial.substr(0, nl), nullptr, false);
    r.partial.erase(0, nl + 1);
    if (line.is_discarded()) continue;
    if (line.value("type", "") == "ready")
      r.layout = line;
    else
      r.events.push_back(std::move(line));
  }
  return true;
}

// Reads until `done` holds for the events, or until nothing new has come for 3 s (a fail-safe: the
// assertions look only at what arrived).
inline void collectUntil(Recorder& r, const std::function<bool(const std::vector<json>&)>& done) {
  auto quietSince = std::chrono::steady_clock::now();
  while (!done(r.events)) {
    if (pumpRecorder(r)) {
      quietSince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(3)) {
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// One request to sway's IPC socket and its answer; nothing when sway does not answer.
inline std::optional<std::string> swayRequest(std::uint32_t type, const std::string& payload) {
  const std::string path = platform::wayland::swaySocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return std::nullopt;
  path.copy(address.sun_path, path.size());
  platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  return platform::wayland::swayExchange(socket.get(), type, payload);
}

// sway's tree, straight from its IPC socket; null when it does not answer.
inline json swayTree() {
  return json::parse(swayRequest(platform::wayland::kSwayGetTree, "").value_or(""), nullptr, false);
}

// Whether the node of this container has been laid out: until sway commits a new window's first layout,
// its border reads "none" (the session's config gives every placed window one) and its rectangles are
// half updated.
inline bool placed(const json& node, std::int64_t id) {
  if (!node.is_object()) return false;
  if (node.value("id", std::int64_t{-1}) == id) return node.value("border", "none") != "none";
  for (const char* key : {"nodes", "floating_nodes"})
    if (node.contains(key) && node[key].is_array())
      for (const auto& child : node[key])
        if (placed(child, id)) return true;
  return false;
}

// The window of the process once sway has laid it out.
inline std::optional<platform::wayland::ToplevelWindow> placedWindowOfPid(pid_t pid) {
  const json tree = swayTree();
  for (const auto& w : platform::wayland::windowsFromTree(tree))
    if (w.pid == pid && placed(tree, w.id)) return w;
  return std::nullopt;
}

inline std::string recorderScript() { return std::string(VELMORA_SOURCE_DIR) + "/tests/wayland/apps/key_recorder.py"; }

// Waits until sway has laid the recorder's window out at the size the app last reported, and focused it;
// takes the window's place from sway then.
inline bool waitUntilPlaced(Recorder& r) {
  std::optional<platform::wayland::ToplevelWindow> seen;
  const bool placed = eventually(
      [&] {
        pumpRecorder(r);
        seen = placedWindowOfPid(r.app.pid);
        if (!seen || r.layout.is_null()) return false;
        if (!seen->focused) platform::wayland::focusWindow(seen->id);
        r.window = *seen;
        return seen->focused && seen->content.size.width == r.layout.value("width", -1) &&
               seen->content.size.height == r.layout.value("height", -1);
      },
      30);
  if (!placed) {
    std::cerr << "the recorder's window is not placed; the app said " << r.layout.dump() << ", sway: ";
    if (seen)
      std::cerr << seen->content.origin.x << "," << seen->content.origin.y << " " << seen->content.size.width << "x"
                << seen->content.size.height << (seen->focused ? " focused" : " not focused") << "\n";
    else
      std::cerr << "no window\n";
  }
  return placed;
}

// Starts the recorder and waits until its window is placed.
inline bool startRecorder(Recorder& r) {
  r.log = freshPath("recorder.jsonl");
  SpawnOptions options;
  options.inputPipe = true;
  options.outputFile = freshPath("recorder.out");
  r.app = spawnChild({"/usr/bin/python3", recorderScript(), r.log}, options);
  if (r.app.pid <= 0) return false;
  const bool placed = waitUntilPlaced(r);
  if (!placed) std::cerr << "the recorder wrote: " << readFile(options.outputFile) << "\n";
  return placed;
}

// sway's output setting for one case ("scale 2", "transform 90"); the plain output again afterwards.
struct OutputSetting {
  bool ok;
  explicit OutputSetting(const std::string& setting)
      : ok(runTool({"sh", "-c", "swaymsg -q output HEADLESS-1 " + setting}).status == 0) {}
  OutputSetting(const OutputSetting&) = delete;
  OutputSetting& operator=(const OutputSetting&) = delete;
  ~OutputSetting() { runTool({"swaymsg", "-q", "output", "HEADLESS-1", "scale", "1", "transform", "normal"}); }
};

// Empties the entry, waits until the app has done so, and forgets the events so far.
inline bool resetRecorder(Recorder& r) {
  const std::string line = "clear\n";
  if (::write(r.app.input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  auto cleared = [](const std::vector<json>& events) {
    for (const auto& e : events)
      if (e.value("type", "") == "cleared") return true;
    return false;
  };
  collectUntil(r, cleared);
  const bool ok = cleared(r.events);
  r.events.clear();
  return ok;
}

// The global point of a point given relative to the window's content.
inline platform::Point globalPoint(const Recorder& r, double x, double y) {
  return {r.window.content.origin.x + x, r.window.content.origin.y + y};
}

inline std::string number(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

inline std::vector<json> ofTypes(const std::vector<json>& events, const std::vector<std::string>& types) {
  std::vector<json> out;
  for (const auto& e : events)
    for (const auto& t : types)
      if (e.value("type", "") == t) out.push_back(e);
  return out;
}

// The entry's text after the last change, or nothing when it has not changed.
inline std::optional<std::string> entryText(const std::vector<json>& events) {
  auto texts = ofTypes(events, {"text"});
  if (texts.empty()) return std::nullopt;
  return texts.back()["text"].get<std::string>();
}

// The click area's middle, relative to the window's content.
inline platform::Point areaMiddle(const Recorder& r) {
  const json& area = r.layout["area"];
  return {area[0].get<double>() + area[2].get<double>() / 2, area[1].get<double>() + area[3].get<double>() / 2};
}

}  // namespace wayland_test
