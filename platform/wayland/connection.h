// The process's one connection to the Wayland compositor (WAYLAND_DISPLAY), made on first use and closed at
// exit: the globals the backend binds, the outputs with their place in the layout, and event dispatch that
// always ends by a deadline. One thread uses it at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/unique_fd.h"

struct wl_display;
struct wl_output;
struct wl_seat;
struct wl_shm;
struct zxdg_output_manager_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace platform::wayland {

using Clock = std::chrono::steady_clock;

// The globals the backend uses, each bound at the newest version both sides know; null when not offered.
// The connection owns them.
struct Globals {
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zxdg_output_manager_v1* xdgOutputManager = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  zwlr_data_control_manager_v1* dataControl = nullptr;
  zwlr_virtual_pointer_manager_v1* virtualPointer = nullptr;
  zwp_virtual_keyboard_manager_v1* virtualKeyboard = nullptr;
  // Globals that only one family of compositors offers, which tell the families apart.
  bool gtkShell = false;    // gtk_shell1: Mutter (GNOME)
  bool kdeGlobals = false;  // org_kde_* and kde_*: KWin (KDE Plasma)
  // KWin's window management, offered only to executables its desktop entries name.
  bool kdeWindowManagement = false;
};

// One output as last told. proxy stays valid while the compositor keeps the output.
struct Output {
  wl_output* proxy = nullptr;
  std::uint32_t globalName = 0;
  std::string name;  // the connector, "HEADLESS-1", when the compositor says
  // The rectangle in the layout, in logical points (xdg_output; worked out from the mode, scale and
  // transform when the compositor has no xdg_output).
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // The current mode in pixels, in the panel's own orientation (before the transform).
  int modeWidth = 0;
  int modeHeight = 0;
  int scale = 1;
  std::int32_t transform = 0;  // wl_output.transform
};

// The connection; null when no compositor answered on WAYLAND_DISPLAY.
wl_display* display();
// The bound globals; null when there is no connection.
const Globals* globals();
// The outputs in the order the compositor announced them, after taking in the events already received.
std::vector<Output> outputs();
// The output whose logical position is the layout's origin, else the first; nothing without outputs.
std::optional<Output> mainOutput();

// Reads and dispatches events until `done` holds; false when the deadline passes first or the connection
// breaks. Requests made before the call are flushed.
bool dispatchUntil(Clock::time_point deadline, const std::function<bool()>& done);
// One wl_display.sync round trip: every event the compositor sent before answering is dispatched.
bool roundtrip(Clock::time_point deadline);

// Owns one protocol object and releases it with its interface's destroy (or release) function.
template <typename T>
using Proxy = std::unique_ptr<T, void (*)(T*)>;

}  // namespace platform::wayland
