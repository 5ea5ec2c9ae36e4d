// What the tests on the headless GNOME desktop share: the windows as our Shell extension lists them (the
// compositor's own word on where each window is and which is on top), apps started and waited for until
// their window maps, and what runs on that desktop's session bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wayland/gnome_shell.h"
#include "tests/linux/observe_apps_support.h"
#include "tests/support/program.h"

namespace gnome_test {

namespace gn = platform::wayland::gnome;
using platform::wayland::ToplevelWindow;
using testing_support::startedFrom;

// The shown windows, bottom to top.
inline std::vector<ToplevelWindow> shownWindows() {
  std::vector<ToplevelWindow> out;
  for (ToplevelWindow& w : gn::listWindows().value_or(std::vector<ToplevelWindow>{}))
    if (w.visible && w.content.size.width > 1 && w.content.size.height > 1) out.push_back(std::move(w));
  return out;
}

inline std::optional<ToplevelWindow> windowOf(pid_t pid) {
  for (ToplevelWindow& w : shownWindows())
    if (startedFrom(w.pid, pid)) return w;
  return std::nullopt;
}

inline std::optional<ToplevelWindow> shownWindowTitled(const std::string& title) {
  for (ToplevelWindow& w : shownWindows())
    if (w.title == title) return w;
  return std::nullopt;
}

inline bool inside(const platform::Rect& r, double x, double y) {
  return x >= r.origin.x && y >= r.origin.y && x < r.origin.x + r.size.width && y < r.origin.y + r.size.height;
}

// The topmost window whose frame holds the point.
inline std::optional<ToplevelWindow> windowUnder(double x, double y) {
  std::optional<ToplevelWindow> top;
  for (ToplevelWindow& w : shownWindows())
    if (inside(w.content, x, y)) top = std::move(w);
  return top;
}

// The open popups (menus) of an app's processes, their whole surfaces.
inline std::vector<platform::Rect> popupsOf(pid_t pid) {
  std::vector<platform::Rect> out;
  for (const platform::wayland::PopupSurface& p :
       gn::listMenus().value_or(std::vector<platform::wayland::PopupSurface>{}))
    if (startedFrom(p.pid, pid)) out.push_back(p.surface);
  return out;
}

// Every element lies on the application: the topmost window under its centre is the app's, and the
// element lies within one of the app's windows (a position off by a decoration or a shadow shows at the
// edges). Gives how many do.
inline int expectOnTheApp(pid_t pid, const nlohmann::json& elements) {
  const std::vector<ToplevelWindow> windows = shownWindows();
  int hits = 0;
  for (const auto& e : elements) {
    auto [x, y] = observe_apps::centre(e);
    const auto under = windowUnder(x, y);
    const bool onApp = under && startedFrom(under->pid, pid);
    EXPECT_TRUE(onApp) << (under ? "the window '" + under->title + "'" : std::string("no window")) << " under "
                       << observe_apps::describe(e);
    bool within = false;
    for (const ToplevelWindow& w : windows) {
      if (!startedFrom(w.pid, pid)) continue;
      const platform::Rect& f = w.content;
      within = within || (e["x"].get<double>() >= f.origin.x - 1 && e["y"].get<double>() >= f.origin.y - 1 &&
                          e["x"].get<double>() + e["width"].get<double>() <= f.origin.x + f.size.width + 1 &&
                          e["y"].get<double>() + e["height"].get<double>() <= f.origin.y + f.size.height + 1);
    }
    EXPECT_TRUE(within) << observe_apps::describe(e) << " reaches out of the app's windows";
    hits += onApp && within;
  }
  std::printf("elements on the app's window: %d/%zu\n", hits, elements.size());
  return hits;
}

// A started application and its window once mapped.
struct App {
  pid_t pid = -1;
  ToplevelWindow window;
  ~App() { observe_apps::stop(pid); }
};

// Starts an application and waits only until its first window is mapped (tenths of a second): the first
// observe happens then.
inline bool startApp(App& app, std::vector<std::string> args, int tries = 300) {
  app.pid = observe_apps::spawn(std::move(args));
  if (app.pid <= 0) return false;
  return observe_apps::eventually(
      [&] {
        std::optional<ToplevelWindow> w = windowOf(app.pid);
        if (w) app.window = *w;
        return w.has_value();
      },
      tries);
}

}  // namespace gnome_test
