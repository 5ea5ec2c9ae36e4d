// Helpers of the tests that run real apps inside a private headless kwin_wayland (scripts/desktop-session
// --kde): apps held by RAII handles, KWin's own view of their windows (the backend's window list, which
// the session's desktop entries let the test program read), and captures read back as pixels. observe,
// clicks and the rest that works the same on every desktop come from the real-app tests' shared header.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/kde_windows.h"
#include "tests/linux/observe_apps_support.h"
#include "tests/support/program.h"

namespace kde_test {

namespace wl = platform::wayland;
using nlohmann::json;
using observe_apps::centre;
using observe_apps::describe;
using observe_apps::eventually;

// An app in a process group of its own, killed with it when the test lets go.
struct App {
  pid_t pid = -1;
  int input = -1;  // its standard input, kept open: the recording window ends at the end of its input
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() {
    if (input >= 0) close(input);
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The app's windows as KWin lists them (a browser draws from a forked child).
inline std::vector<wl::ToplevelWindow> windowsOf(pid_t pid) {
  std::vector<wl::ToplevelWindow> out;
  for (auto& w : wl::kwinWindows().value_or(std::vector<wl::ToplevelWindow>{}))
    if (testing_support::startedFrom(w.pid, pid) && w.content.size.width > 1) out.push_back(std::move(w));
  return out;
}

inline std::optional<wl::ToplevelWindow> windowOf(pid_t pid) {
  auto windows = windowsOf(pid);
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

// Starts the app and waits until KWin lists a window of it; the first observe happens then.
inline void start(App& app, const std::vector<std::string>& args, std::int32_t& windowPid, int tries = 200) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  app.pid = fork();
  if (app.pid == 0) {
    setpgid(0, 0);
    dup2(ends[0], 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ends[0]);
  app.input = ends[1];
  ASSERT_GT(app.pid, 0);
  ASSERT_TRUE(eventually(
      [&] {
        auto w = windowOf(app.pid);
        if (w) windowPid = w->pid;
        return w.has_value();
      },
      tries))
      << args.front() << " showed no window";
}

// A PNG file as RGBA rows; nothing when it cannot be read.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<Picture> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

inline bool inside(const platform::Rect& r, double x, double y) {
  return x >= r.origin.x && y >= r.origin.y && x < r.origin.x + r.size.width && y < r.origin.y + r.size.height;
}

// Every element's centre lies on the app's window as KWin places it: a position counted from the wrong
// origin (the shadow's corner, or the frame's instead of the content's) falls off at the edges.
inline void expectOnTheWindow(const json& elements, const wl::ToplevelWindow& window) {
  const platform::Rect& r = window.content;
  int on = 0;
  for (const auto& e : elements) {
    auto [x, y] = centre(e);
    const bool in = inside(r, x, y);
    EXPECT_TRUE(in) << describe(e) << " lies off the window at " << r.origin.x << "," << r.origin.y << " "
                    << r.size.width << "x" << r.size.height;
    on += in;
  }
  std::printf("elements on the window: %d/%zu\n", on, elements.size());
}

}  // namespace kde_test
