// sway's IPC without sway: the toplevels read from a tree captured from a real session (tiled, stacked,
// floating, Xwayland, scratchpad, another workspace, fullscreen), the rules on trees made for one rule
// each, the framing against a fake server on a socket pair, and finding the socket the way a session
// gives it (SWAYSOCK, or the compositor behind WAYLAND_DISPLAY) with a fake sway answering on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/unique_fd.h"
#include "platform/wayland/sway_ipc.h"

namespace {

using nlohmann::json;
using platform::Rect;
using platform::rectMake;
using platform::wayland::ToplevelWindow;
using namespace std::chrono_literals;

using Fd = platform::UniqueFd;

std::string fixtureText() {
  std::ifstream in(VELMORA_SOURCE_DIR "/tests/wayland/fixtures/sway_tree.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string describe(Rect r) {
  std::ostringstream out;
  out << "(" << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height << ")";
  return out.str();
}

// Every field, so that a mismatch names what differs.
std::string describe(const ToplevelWindow& w) {
  std::ostringstream out;
  out << "id=" << w.id << " pid=" << w.pid << " app=" << w.appId << " title=" << w.title << " focused=" << w.focused
      << " xwayland=" << w.xwayland << " visible=" << w.visible << " outer=" << describe(w.outer)
      << " content=" << describe(w.content);
  return out.str();
}

std::vector<std::string> describe(const std::vector<ToplevelWindow>& windows) {
  std::vector<std::string> lines;
  for (const ToplevelWindow& w : windows) lines.push_back(describe(w));
  return lines;
}

ToplevelWindow window(std::int64_t id, std::int32_t pid, std::string appId, std::string title, bool focused,
                      bool xwayland, bool visible, Rect outer, Rect content) {
  return {id, pid, std::move(appId), std::move(title), focused, xwayland, visible, outer, content, std::nullopt};
}

// The captured session: workspace 1 shows gtk3-widget-factory tiled on the left; on the right a terminal
// above a stack of a terminal, another and xeyes (Xwayland, last in the stack); a floating terminal with
// sway's title bar and the floating calculator (client-side decorations, focused). A terminal sits in the
// scratchpad and a fullscreen one on workspace 2. Title bars are 25 high, borders 2 wide.
TEST(SwayTree, CapturedSessionGivesEveryToplevelInTreeOrder) {
  std::vector<ToplevelWindow> expected = {
      // The scratchpad comes first in sway's tree; sway drops its title bar from rect while hidden.
      window(14, 20138, "term-scratch", "foot", false, false, false, rectMake(358, 99, 724, 702),
             rectMake(360, 99, 720, 675)),
      window(5, 19930, "gtk3-widget-factory", "gtk3-widget-factory", false, false, true, rectMake(0, 0, 720, 900),
             rectMake(2, 25, 716, 873)),
      window(7, 20067, "term-right", "foot", false, false, true, rectMake(720, 0, 720, 450),
             rectMake(722, 25, 716, 423)),
      // A stack of three: each frame takes in all three titles; only the front one is visible.
      window(9, 20083, "term-below", "foot", false, false, false, rectMake(720, 450, 720, 450),
             rectMake(722, 525, 716, 373)),
      window(11, 20099, "term-stack", "foot", false, false, true, rectMake(720, 450, 720, 450),
             rectMake(722, 525, 716, 373)),
      window(12, 20115, "XEyes", "xeyes", false, true, false, rectMake(720, 450, 720, 450),
             rectMake(722, 525, 716, 373)),
      window(13, 20122, "term-float", "foot", false, false, true, rectMake(368, 175, 704, 527),
             rectMake(370, 200, 700, 500)),
      window(6, 19997, "org.gnome.Calculator", "Calculator", true, false, true, rectMake(540, 219, 360, 489),
             rectMake(540, 219, 360, 489)),
      window(16, 20156, "term-ws2", "foot", false, false, false, rectMake(0, 0, 1440, 900), rectMake(0, 0, 1440, 900)),
  };
  json tree = json::parse(fixtureText());
  EXPECT_EQ(describe(platform::wayland::windowsFromTree(tree)), describe(expected));
}

// A view on workspace `workspace` of one output showing `shown`, in a container of the given layout.
json treeWith(const std::string& shown, const std::string& workspace, const std::string& layout,
              std::vector<json> views) {
  json container = {{"type", "con"}, {"id", 90}, {"layout", layout}, {"nodes", views}};
  json ws = {{"type", "workspace"}, {"name", workspace}, {"layout", "splith"}, {"nodes", {container}}};
  json output = {{"type", "output"}, {"name", "HEADLESS-1"}, {"nodes", {ws}}};
  if (!shown.empty()) output["current_workspace"] = shown;
  return {{"type", "root"}, {"nodes", {output}}};
}

json view(std::int64_t id, const json& fields = json::object()) {
  json v = {{"type", "con"}, {"id", id}, {"shell", "xdg_shell"}, {"pid", 100 + id}};
  v.update(fields);
  return v;
}

const json kRect = {{"x", 10}, {"y", 40}, {"width", 300}, {"height", 200}};
const json kTitle = {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 20}};
const json kWindow = {{"x", 3}, {"y", 0}, {"width", 294}, {"height", 197}};

struct TreeCase {
  std::string name;
  json tree;
  std::vector<ToplevelWindow> expected;
};

std::vector<TreeCase> treeCases() {
  return {
      {"without sway's visible flag, the shown workspace decides",
       treeWith("1", "1", "splith", {view(1, {{"app_id", "a"}})}),
       {window(1, 101, "a", "", false, false, true, {}, {})}},
      {"a window on a workspace its output does not show is not visible",
       treeWith("2", "1", "splith", {view(1, {{"app_id", "a"}, {"visible", true}})}),
       {window(1, 101, "a", "", false, false, false, {}, {})}},
      {"an output that names no current workspace shows none",
       treeWith("", "1", "splith", {view(1, {{"visible", true}})}),
       {window(1, 101, "", "", false, false, false, {}, {})}},
      {"sway's visible false wins on a shown workspace",
       treeWith("1", "1", "tabbed", {view(1, {{"visible", false}})}),
       {window(1, 101, "", "", false, false, false, {}, {})}},
      {"one tab's title row, not one per sibling, is above a tabbed window",
       treeWith("1", "1", "tabbed",
                {view(1, {{"rect", kRect}, {"deco_rect", kTitle}, {"window_rect", kWindow}}),
                 view(2, {{"rect", kRect}, {"deco_rect", kTitle}, {"window_rect", kWindow}})}),
       {window(1, 101, "", "", false, false, true, rectMake(10, 20, 300, 220), rectMake(13, 40, 294, 197)),
        window(2, 102, "", "", false, false, true, rectMake(10, 20, 300, 220), rectMake(13, 40, 294, 197))}},
      {"a stacked window's frame takes in every title of the stack",
       treeWith("1", "1", "stacked",
                {view(1, {{"rect", kRect}, {"deco_rect", kTitle}, {"window_rect", kWindow}}),
                 view(2, {{"rect", kRect}, {"deco_rect", kTitle}, {"window_rect", kWindow}})}),
       {window(1, 101, "", "", false, false, true, rectMake(10, 0, 300, 240), rectMake(13, 40, 294, 197)),
        window(2, 102, "", "", false, false, true, rectMake(10, 0, 300, 240), rectMake(13, 40, 294, 197))}},
      {"an X window is named by its class; a null app_id is no name",
       treeWith("1", "1", "splith",
                {view(7, {{"shell", "xwayland"},
                          {"app_id", nullptr},
                          {"name", "xterm"},
                          {"window_properties", {{"class", "XTerm"}, {"instance", "xterm"}}}}),
                 view(8, {{"shell", "xwayland"}, {"app_id", nullptr}})}),
       {window(7, 107, "XTerm", "xterm", false, true, true, {}, {}),
        window(8, 108, "", "", false, true, true, {}, {})}},
      {"containers without a view are not windows, at any depth",
       treeWith("1", "1", "splitv",
                {json{{"type", "con"}, {"id", 50}, {"layout", "splith"}, {"nodes", {view(3, {{"focused", true}})}}}}),
       {window(3, 103, "", "", true, false, true, {}, {})}},
      {"floating windows inside a floating container are found",
       json{{"type", "root"},
            {"nodes",
             {{{"type", "output"},
               {"current_workspace", "1"},
               {"nodes",
                {{{"type", "workspace"},
                  {"name", "1"},
                  {"floating_nodes", {{{"type", "floating_con"}, {"id", 60}, {"nodes", {view(4)}}}, view(5)}}}}}}}}},
       {window(4, 104, "", "", false, false, true, {}, {}), window(5, 105, "", "", false, false, true, {}, {})}},
      {"values of the wrong type read as zero or empty",
       treeWith("1", "1", "splith",
                {view(9, {{"pid", "12"},
                          {"app_id", 5},
                          {"name", false},
                          {"focused", "yes"},
                          {"rect", {{"x", "1"}, {"y", nullptr}}},
                          {"window_rect", "none"},
                          {"deco_rect", 3}})}),
       {window(9, 0, "", "", false, false, true, {}, {})}},
      {"a tree that is not a tree has no windows", json::array({view(1)}), {}},
      {"children that are not lists are skipped", json{{"type", "root"}, {"nodes", "none"}}, {}},
  };
}

TEST(SwayTree, RulesOnSmallTrees) {
  for (const TreeCase& c : treeCases()) {
    EXPECT_EQ(describe(platform::wayland::windowsFromTree(c.tree)), describe(c.expected)) << c.name;
  }
}

// --- the wire

std::string frame(std::string_view magic, std::uint32_t length, std::uint32_t type, std::string_view payload) {
  std::string out(magic);
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  out.append(reinterpret_cast<const char*>(&type), sizeof type);
  out.append(payload);
  return out;
}

std::string frame(std::uint32_t type, std::string_view payload) {
  return frame("i3-ipc", static_cast<std::uint32_t>(payload.size()), type, payload);
}

bool readExactly(int fd, std::string& out, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out.data() + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One request as sway would read it: the header, then as many payload bytes as it announces.
std::optional<std::string> readRequest(int fd) {
  std::string header, payload;
  if (!readExactly(fd, header, 14)) return std::nullopt;
  std::uint32_t length;
  std::memcpy(&length, header.data() + 6, sizeof length);
  if (!readExactly(fd, payload, length)) return std::nullopt;
  return header + payload;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct WireCase {
  std::string name;
  std::vector<std::string> chunks;  // what the server writes, each apart so that reads come back short
  bool closeAfter = false;          // the server hangs up after the chunks instead of staying silent
  std::size_t maxReply = 1024;
  std::optional<std::string> expected;
  // Only a server that goes silent leaves the deadline to end the read. Every other case must end on what
  // it was sent, so it gets a deadline no run reaches: a reader that waits out a hang-up or a bad header
  // hangs the test instead of passing.
  bool silent = false;
};

std::vector<WireCase> wireCases() {
  const std::string tree = R"({"id": 1, "type": "root"})";
  const std::string whole = frame(4, tree);
  return {
      {"a reply in one piece", {whole}, false, 1024, tree},
      {"a reply split inside the magic, the length and the payload",
       {whole.substr(0, 3), whole.substr(3, 5), whole.substr(8, 9), whole.substr(17, 4), whole.substr(21)},
       false,
       1024,
       tree},
      {"a reply one byte at a time",
       [&] {
         std::vector<std::string> bytes;
         for (char c : whole) bytes.emplace_back(1, c);
         return bytes;
       }(),
       false, 1024, tree},
      {"an empty payload", {frame(4, "")}, false, 1024, std::string()},
      {"a payload exactly as long as the cap", {frame(4, std::string(16, 'x'))}, false, 16, std::string(16, 'x')},
      {"a payload one byte over the cap", {frame(4, std::string(17, 'x'))}, false, 16, std::nullopt},
      {"a length far beyond the cap, with no payload behind it",
       {frame("i3-ipc", 0xfffffff0u, 4, "")},
       false,
       platform::wayland::kSwayMaxReply,
       std::nullopt},
      {"the wrong magic",
       {frame("i3-IPC", static_cast<std::uint32_t>(tree.size()), 4, tree)},
       false,
       1024,
       std::nullopt},
      {"a reply of another type", {frame(0, tree)}, false, 1024, std::nullopt},
      {"a hang-up inside the header", {whole.substr(0, 10)}, true, 1024, std::nullopt},
      {"a hang-up inside the payload", {whole.substr(0, whole.size() - 1)}, true, 1024, std::nullopt},
      {"no answer at all", {}, false, 1024, std::nullopt, true},
      {"an answer cut short that then stays silent", {whole.substr(0, 20)}, false, 1024, std::nullopt, true},
  };
}

TEST(SwayWire, ReadsExactlyOneFramedReply) {
  for (const WireCase& c : wireCases()) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd client(pair[0]);
    Fd server(pair[1]);
    std::optional<std::string> request;
    std::thread fake([&] {
      request = readRequest(server.fd);
      for (const std::string& chunk : c.chunks) {
        writeAll(server.fd, chunk);
        std::this_thread::sleep_for(2ms);  // lets the client read what is there; the result does not hang on it
      }
      if (c.closeAfter) {
        server.reset();
        return;
      }
      std::string rest;
      readExactly(server.fd, rest, 1);  // stays open until the client is done
    });
    const std::chrono::milliseconds timeout = c.silent ? 300ms : std::chrono::hours(1);
    std::optional<std::string> reply = platform::wayland::swayExchange(client.fd, 4, "", timeout, c.maxReply);
    client.reset();
    fake.join();
    EXPECT_EQ(reply, c.expected) << c.name;
    EXPECT_EQ(request, frame(4, "")) << c.name;
  }
}

TEST(SwayWire, SendsMagicLengthTypeAndPayloadInNativeOrder) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Fd client(pair[0]);
  Fd server(pair[1]);
  const std::string command = "[con_id=12] focus";
  std::optional<std::string> request;
  std::thread fake([&] {
    request = readRequest(server.fd);
    writeAll(server.fd, frame(0, R"([{"success": true}])"));
  });
  std::optional<std::string> reply = platform::wayland::swayExchange(client.fd, 0, command);
  client.reset();
  fake.join();
  std::string expected = "i3-ipc";
  expected += std::string("\x11\x00\x00\x00", 4);  // 17, little-endian like this machine
  expected += std::string("\x00\x00\x00\x00", 4);
  expected += command;
  EXPECT_EQ(request, expected);
  EXPECT_EQ(reply, R"([{"success": true}])");
}

// --- finding the socket, end to end against a fake sway

// Sets or clears environment variables for one scope.
struct ScopedEnvironment {
  std::map<std::string, std::optional<std::string>> saved;

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
};

Fd listenAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd.fd, 64) != 0) {
    fd.reset();
  }
  return fd;
}

// Answers GET_TREE with the captured tree and RUN_COMMAND as sway does: success only for a container
// that exists. Records the commands it was sent.
struct FakeSway {
  Fd listener;
  Fd stop[2];
  std::thread thread;
  std::mutex mutex;
  std::vector<std::string> commands;

  explicit FakeSway(const std::string& path) : listener(listenAt(path)) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      stop[0] = Fd(p[0]);
      stop[1] = Fd(p[1]);
    }
    thread = std::thread([this] { serve(); });
  }
  ~FakeSway() {
    stop[1].reset();
    thread.join();
  }

  void serve() {
    const std::string tree = fixtureText();
    for (;;) {
      pollfd fds[2] = {{listener.fd, POLLIN, 0}, {stop[0].fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
      Fd connection(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
      std::optional<std::string> request = readRequest(connection.fd);
      if (!request) continue;
      std::uint32_t type;
      std::memcpy(&type, request->data() + 10, sizeof type);
      std::string payload = request->substr(14);
      if (type == 4) {
        writeAll(connection.fd, frame(4, tree));
      } else {
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(payload);
        bool known = payload == "[con_id=6] focus";
        writeAll(connection.fd, frame(0, known ? R"([{"success": true}])"
                                               : R"([{"success": false, "parse_error": false,)"
                                                 R"( "error": "No matching node."}])"));
      }
    }
  }
};

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/sway-ipc-test.XXXXXX";
    path = ::mkdtemp(name) ? name : "";
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// A compositor in a process of its own, without a sway socket: listens on path until destroyed.
struct OtherCompositor {
  pid_t pid = -1;

  explicit OtherCompositor(const std::string& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      Fd listener = listenAt(path);
      char byte = listener ? 1 : 0;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    if (pid < 0 || ::read(ready[0], &byte, 1) != 1 || byte != 1) pid = -1;
    ::close(ready[0]);
  }
  ~OtherCompositor() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(SwaySocket, FoundThroughSwaysockOrTheCompositorBehindWaylandDisplay) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // This process plays the compositor: sway names its socket after its own uid and pid.
  Fd compositor = listenAt(dir.path + "/wayland-7");
  ASSERT_TRUE(compositor);
  const std::string swayPath =
      dir.path + "/sway-ipc." + std::to_string(::getuid()) + "." + std::to_string(::getpid()) + ".sock";
  OtherCompositor other(dir.path + "/wayland-8");
  ASSERT_GT(other.pid, 0);

  struct Case {
    std::string name;
    std::optional<std::string> swaysock, runtimeDir, waylandDisplay;
    std::string expected;  // the path found, empty for none
  };
  const std::vector<Case> cases = {
      {"SWAYSOCK first", swayPath, std::nullopt, std::nullopt, swayPath},
      {"the compositor behind a relative WAYLAND_DISPLAY", std::nullopt, dir.path, "wayland-7", swayPath},
      {"the compositor behind an absolute WAYLAND_DISPLAY", std::nullopt, dir.path, dir.path + "/wayland-7", swayPath},
      {"a compositor that is not sway", std::nullopt, dir.path, "wayland-8", ""},
      {"no compositor on WAYLAND_DISPLAY", std::nullopt, dir.path, "wayland-9", ""},
      {"no runtime directory", std::nullopt, std::nullopt, "wayland-7", ""},
  };
  FakeSway sway(swayPath);
  for (const Case& c : cases) {
    ScopedEnvironment env;
    env.set("SWAYSOCK", c.swaysock);
    env.set("XDG_RUNTIME_DIR", c.runtimeDir);
    env.set("WAYLAND_DISPLAY", c.waylandDisplay);
    EXPECT_EQ(platform::wayland::swaySocketPath(), c.expected) << c.name;
    auto windows = platform::wayland::toplevelWindows();
    ASSERT_EQ(windows.has_value(), !c.expected.empty()) << c.name;
    if (windows) {
      EXPECT_EQ(describe(*windows), describe(platform::wayland::windowsFromTree(json::parse(fixtureText())))) << c.name;
    }
    EXPECT_EQ(platform::wayland::focusWindow(6), !c.expected.empty()) << c.name;
  }
}

TEST(SwaySocket, FocusSendsTheContainerAndReadsSwaysVerdict) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "/sway.sock";
  FakeSway sway(path);
  ScopedEnvironment env;
  env.set("SWAYSOCK", path);
  EXPECT_TRUE(platform::wayland::focusWindow(6));
  EXPECT_FALSE(platform::wayland::focusWindow(4000000000));
  std::lock_guard<std::mutex> lock(sway.mutex);
  EXPECT_EQ(sway.commands, (std::vector<std::string>{"[con_id=6] focus", "[con_id=4000000000] focus"}));
}

}  // namespace
