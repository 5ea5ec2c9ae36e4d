// What the real-application tests share: starting and stopping apps, the X client list, observe and its
// elements, clicks at centres, and the toolkit's own hit test for checking that a centre lands on its element.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/atspi_client.h"
#include "platform/x11/x_connection.h"
#include "tests/support/program.h"

extern char** environ;

namespace observe_apps {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::runProgram;

template <typename Condition>
inline bool eventually(Condition condition, int tries = 300) {
  for (int i = 0; i < tries; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

inline pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  for (const auto& e : extraEnv) envStrings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its helpers go with it
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Stopper {
  pid_t pid;
  ~Stopper() { stop(pid); }
};

struct XClient {
  xcb_window_t window = XCB_NONE;
  std::uint32_t pid = 0;
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;
};

// The mapped client windows in stacking order, bottom first.
inline std::vector<XClient> stackedClients() {
  std::vector<XClient> out;
  xcb_connection_t* conn = platform::x11::connection();
  xcb_ewmh_connection_t* ewmh = platform::x11::ewmh();
  if (!conn || !ewmh) return out;
  xcb_ewmh_get_windows_reply_t clients;
  if (!xcb_ewmh_get_client_list_stacking_reply(ewmh, xcb_ewmh_get_client_list_stacking(ewmh, 0), &clients, nullptr))
    return out;
  for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
    XClient c;
    c.window = clients.windows[i];
    auto attributes =
        platform::x11::reply(xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, c.window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, c.window), &c.pid, nullptr);
    auto geometry = platform::x11::reply(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, c.window), nullptr));
    auto at = platform::x11::reply(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, c.window, platform::x11::root(), 0, 0), nullptr));
    if (!geometry || !at) continue;
    c.x = at->dst_x;
    c.y = at->dst_y;
    c.width = geometry->width;
    c.height = geometry->height;
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(ewmh, xcb_ewmh_get_wm_name(ewmh, c.window), &name, nullptr)) {
      c.title.assign(name.strings, name.strings_len);
      xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    out.push_back(std::move(c));
  }
  xcb_ewmh_get_windows_reply_wipe(&clients);
  return out;
}

inline bool hasMappedWindow(pid_t pid) {
  for (const XClient& c : stackedClients())
    if (c.pid == static_cast<std::uint32_t>(pid) && c.width > 1) return true;
  return false;
}

// The owner of the topmost window under a point.
inline std::uint32_t ownerAt(double x, double y) {
  auto clients = stackedClients();
  for (auto it = clients.rbegin(); it != clients.rend(); ++it)
    if (x >= it->x && y >= it->y && x < it->x + it->width && y < it->y + it->height) return it->pid;
  return 0;
}

inline std::optional<std::string> titleOf(pid_t pid) {
  for (const XClient& c : stackedClients())
    if (c.pid == static_cast<std::uint32_t>(pid)) return c.title;
  return std::nullopt;
}

inline json observe(pid_t pid) {
  auto shot = testing_support::tempDir() + "/observe.png";
  auto result = runProgram("deskhand", {"observe", "--pid", std::to_string(pid), "--screenshot", shot});
  EXPECT_EQ(result.status, 0) << result.err;
  json answer = json::parse(result.out, nullptr, false);
  if (!answer.is_object() || !answer.contains("elements")) return json::array();
  return answer["elements"];
}

inline std::string describe(const json& e) {
  std::ostringstream s;
  s << e["number"] << " " << e["role"].get<std::string>() << " '" << e["title"].get<std::string>() << "' at " << e["x"]
    << "," << e["y"] << " " << e["width"] << "x" << e["height"];
  return s.str();
}

inline std::optional<json> find(const json& elements, const std::string& role, const std::string& titleStart) {
  for (const auto& e : elements)
    if ((role.empty() || e["role"] == role) && e["title"].get<std::string>().rfind(titleStart, 0) == 0) return e;
  return std::nullopt;
}

inline std::pair<double, double> centre(const json& e) {
  return {e["x"].get<double>() + e["width"].get<double>() / 2, e["y"].get<double>() + e["height"].get<double>() / 2};
}

inline void run(const std::vector<std::string>& args) {
  auto result = runProgram("deskhand", args);
  ASSERT_EQ(result.status, 0) << args.front() << ": " << result.out << result.err;
}

inline void clickOn(const json& e) {
  auto [x, y] = centre(e);
  run({"click", std::to_string(x), std::to_string(y)});
}

// --- the toolkit's own hit test ----------------------------------------------------------------

using platform::atspi::ObjectRef;

inline std::optional<ObjectRef> applicationOf(pid_t pid) {
  auto apps = platform::atspi::registeredApplications(2000);
  if (!apps) return std::nullopt;
  for (const auto& app : *apps)
    if (app.pid == static_cast<std::uint32_t>(pid)) return app.root;
  return std::nullopt;
}

struct Box {
  double x, y, w, h;
};

inline std::optional<Box> extentsOf(const ObjectRef& ref) {
  auto reply = platform::atspi::call(platform::atspi::method(ref, platform::atspi::kComponentInterface, "GetExtents",
                                                             g_variant_new("(u)", 0u), "((iiii))"),
                                     2000);
  if (reply.status != platform::atspi::CallStatus::ok) return std::nullopt;
  gint32 x, y, w, h;
  g_variant_get(reply.value.get(), "((iiii))", &x, &y, &w, &h);
  return Box{double(x), double(y), double(w), double(h)};
}

inline std::vector<ObjectRef> childrenOf(const ObjectRef& ref) {
  std::vector<ObjectRef> out;
  auto reply = platform::atspi::call(
      platform::atspi::method(ref, platform::atspi::kAccessibleInterface, "GetChildren", nullptr, "(a(so))"), 2000);
  if (reply.status != platform::atspi::CallStatus::ok) return out;
  GVariant* list = g_variant_get_child_value(reply.value.get(), 0);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* so = g_variant_get_child_value(list, i);
    if (auto r = platform::atspi::objectRefOf(so)) out.push_back(*r);
    g_variant_unref(so);
  }
  g_variant_unref(list);
  return out;
}

inline bool sameBox(const Box& b, const json& e) {
  return std::fabs(b.x - e["x"].get<double>()) <= 1 && std::fabs(b.y - e["y"].get<double>()) <= 1 &&
         std::fabs(b.w - e["width"].get<double>()) <= 1 && std::fabs(b.h - e["height"].get<double>()) <= 1;
}

inline bool boxContains(const Box& outer, const json& e) {
  return e["x"].get<double>() >= outer.x - 1 && e["y"].get<double>() >= outer.y - 1 &&
         e["x"].get<double>() + e["width"].get<double>() <= outer.x + outer.w + 1 &&
         e["y"].get<double>() + e["height"].get<double>() <= outer.y + outer.h + 1;
}

// Follows the toolkit's accessible-at-point from each top-level holding the point down. The element is
// hit when the chain passes through it; a chain that ends early (the toolkit does not answer below some
// container) counts when it got below the top-level and its last object holds the element whole. A toolkit
// scaled by `scale` screen pixels per unit of its own answers and takes positions in its units; one that
// counts them from a corner of its window (every toolkit on Wayland) has that corner at `origin`.
inline bool toolkitHits(const ObjectRef& app, const json& e, double scale = 1, std::pair<double, double> origin = {}) {
  auto [x, y] = centre(e);
  // Boxes in screen pixels, as observe answers them.
  auto extentsOf = [scale, origin](const ObjectRef& ref) -> std::optional<Box> {
    auto box = observe_apps::extentsOf(ref);
    if (!box) return std::nullopt;
    return Box{box->x * scale + origin.first, box->y * scale + origin.second, box->w * scale, box->h * scale};
  };
  for (const ObjectRef& top : childrenOf(app)) {
    auto topBox = extentsOf(top);
    if (!topBox || x < topBox->x || y < topBox->y || x >= topBox->x + topBox->w || y >= topBox->y + topBox->h) continue;
    ObjectRef at = top;
    std::optional<Box> last;
    int depth = 0;
    for (; depth < 40; ++depth) {
      auto box = extentsOf(at);
      if (!box) break;
      if (sameBox(*box, e)) return true;
      last = box;
      auto reply = platform::atspi::call(
          platform::atspi::method(
              at, platform::atspi::kComponentInterface, "GetAccessibleAtPoint",
              g_variant_new("(iiu)", gint32((x - origin.first) / scale), gint32((y - origin.second) / scale), 0u),
              "((so))"),
          2000);
      if (reply.status != platform::atspi::CallStatus::ok) break;
      GVariant* so = g_variant_get_child_value(reply.value.get(), 0);
      auto next = platform::atspi::objectRefOf(so);
      g_variant_unref(so);
      if (!next || (next->bus == at.bus && next->path == at.path)) break;
      at = *next;
    }
    if (depth >= 1 && last && boxContains(*last, e)) return true;
  }
  return false;
}

// Every element's centre lies on it: the window under the centre is the application's, and where the
// toolkit answers hit tests in screen coordinates (in its units, `scale` pixels each), its own hit test
// finds the element there.
inline void expectCentresHit(pid_t pid, const json& elements, bool toolkitAnswersScreenPoints, double scale = 1) {
  auto app = applicationOf(pid);
  ASSERT_TRUE(app);
  int hits = 0;
  for (const auto& e : elements) {
    auto [x, y] = centre(e);
    const bool window = ownerAt(x, y) == static_cast<std::uint32_t>(pid);
    const bool toolkit = !toolkitAnswersScreenPoints || toolkitHits(*app, e, scale);
    EXPECT_TRUE(window) << "another window under " << describe(e);
    EXPECT_TRUE(toolkit) << "the toolkit finds something else under " << describe(e);
    hits += window && toolkit;
  }
  std::printf("centres on their elements: %d/%zu\n", hits, elements.size());
}

// Starts an application and waits only for its first window to map: the first observe happens then.
inline pid_t startApp(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  pid_t pid = spawn(std::move(args), env);
  if (pid <= 0 || !eventually([&] { return hasMappedWindow(pid); })) {
    stop(pid);
    return -1;
  }
  return pid;
}

inline json firstObserve(pid_t pid, const char* app) {
  const auto start = std::chrono::steady_clock::now();
  json elements = observe(pid);
  std::printf("%s: first observe after the window mapped: %zu elements in %.2f s\n", app, elements.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return elements;
}

// Waits until an observe lists an element that `match` accepts.
inline std::optional<json> observeUntil(pid_t pid, const std::function<bool(const json&)>& match, int tries = 30) {
  for (int i = 0; i < tries; ++i) {
    for (const auto& e : observe(pid))
      if (match(e)) return e;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::nullopt;
}

inline bool titled(const json& e, const std::string& role, const std::string& start) {
  return (role.empty() || e["role"] == role) && e["title"].get<std::string>().rfind(start, 0) == 0;
}

inline bool fileHolds(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str().find(text) != std::string::npos;
}

// In an open save dialog: finds its file name field in what observe lists, types the target's path
// there and confirms, then expects the file to hold the text typed into the document.
inline void saveThroughDialog(pid_t pid, const std::function<bool(const json&)>& nameField, const fs::path& target,
                              const std::string& text) {
  auto name = observeUntil(pid, nameField);
  ASSERT_TRUE(name) << "the save dialog's name field is not listed";
  clickOn(*name);
  run({"key", "ctrl+a"});
  run({"type", target.string()});
  run({"key", "return"});
  // A typed path can open the chooser's completion list, which takes the first Return.
  if (!eventually([&] { return fs::exists(target); }, 20)) run({"key", "return"});
  EXPECT_TRUE(eventually([&] { return fileHolds(target, text); }, 100))
      << (fs::exists(target) ? "saved without the typed text" : "nothing saved");
}

// Clicks the document's text area (the first listed) at its centre and types the text there.
inline void typeIntoTheTextArea(const json& elements, const std::string& text) {
  auto area = find(elements, "AXTextArea", "");
  ASSERT_TRUE(area) << "the text area is not listed";
  clickOn(*area);
  run({"type", text});
}

// On tests/linux/apps/page.html, whose elements an observe listed: the page's controls are there, and
// Greet and the Name field act when clicked at their centres, which the page shows in its title (read by
// `title` from the display server's window list).
inline void expectLocalPageActs(const json& elements, const std::function<std::string()>& title) {
  for (const char* wanted : {"Greet", "Clear", "Second section", "Name"})
    EXPECT_TRUE(find(elements, "", wanted)) << wanted;
  auto greet = find(elements, "AXButton", "Greet");
  ASSERT_TRUE(greet);
  clickOn(*greet);
  EXPECT_TRUE(eventually([&] { return title().find("greeted") != std::string::npos; }, 50)) << "title: " << title();
  auto field = find(elements, "AXTextField", "Name");
  ASSERT_TRUE(field);
  clickOn(*field);
  // A capital and punctuation: the text reaches the page exactly.
  run({"type", "Abc!"});
  EXPECT_TRUE(eventually([&] { return title().find("typed Abc!") != std::string::npos; }, 50)) << "title: " << title();
}

}  // namespace observe_apps
