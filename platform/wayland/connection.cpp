#include "platform/wayland/connection.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/wayland/backend.h"
#include "platform/wayland/proxies.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// The connection and its first round trips: a compositor that does not answer within this is taken as
// absent, so that no command hangs on a frozen session.
constexpr auto kConnectTimeout = std::chrono::seconds(2);

// The newest versions this code speaks; a compositor offering less is bound at what it offers.
constexpr std::uint32_t kShmVersion = 1;
constexpr std::uint32_t kSeatVersion = 7;
constexpr std::uint32_t kOutputVersion = 4;
constexpr std::uint32_t kXdgOutputManagerVersion = 3;
constexpr std::uint32_t kScreencopyVersion = 3;
constexpr std::uint32_t kDataControlVersion = 2;
constexpr std::uint32_t kVirtualPointerVersion = 2;
constexpr std::uint32_t kVirtualKeyboardVersion = 1;

struct OutputRecord {
  Output info;
  bool logicalKnown = false;
  Proxy<wl_output> output{nullptr, releaseOutput};
  Proxy<zxdg_output_v1> xdg{nullptr, zxdg_output_v1_destroy};
};

// Declared in the order of creation: members are destroyed in reverse, every object before the display.
struct State {
  Proxy<wl_display> display{nullptr, wl_display_disconnect};
  Proxy<wl_registry> registry{nullptr, wl_registry_destroy};
  Proxy<wl_shm> shm{nullptr, wl_shm_destroy};
  Proxy<wl_seat> seat{nullptr, releaseSeat};
  Proxy<zxdg_output_manager_v1> xdgOutputManager{nullptr, zxdg_output_manager_v1_destroy};
  Proxy<zwlr_screencopy_manager_v1> screencopy{nullptr, zwlr_screencopy_manager_v1_destroy};
  Proxy<zwlr_data_control_manager_v1> dataControl{nullptr, zwlr_data_control_manager_v1_destroy};
  Proxy<zwlr_virtual_pointer_manager_v1> virtualPointer{nullptr, zwlr_virtual_pointer_manager_v1_destroy};
  Proxy<zwp_virtual_keyboard_manager_v1> virtualKeyboard{nullptr, zwp_virtual_keyboard_manager_v1_destroy};
  std::vector<std::unique_ptr<OutputRecord>> outputs;
  bool gtkShell = false;
  bool kdeGlobals = false;
  bool kdeWindowManagement = false;
  Globals globals;

  State();
};

// --- output events

void outputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t transform) {
  auto* record = static_cast<OutputRecord*>(data);
  // The layout position from here is only a fallback: xdg_output's logical position wins when known.
  if (!record->logicalKnown) {
    record->info.x = x;
    record->info.y = y;
  }
  record->info.transform = transform;
}

void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* record = static_cast<OutputRecord*>(data);
  record->info.modeWidth = width;
  record->info.modeHeight = height;
}

void outputDone(void*, wl_output*) {}

void outputScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<OutputRecord*>(data)->info.scale = std::max(factor, 1);
}

void outputName(void* data, wl_output*, const char* name) { static_cast<OutputRecord*>(data)->info.name = name; }

void outputDescription(void*, wl_output*, const char*) {}

constexpr wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                                outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* record = static_cast<OutputRecord*>(data);
  record->info.x = x;
  record->info.y = y;
  record->logicalKnown = true;
}

void xdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* record = static_cast<OutputRecord*>(data);
  record->info.width = width;
  record->info.height = height;
  record->logicalKnown = true;
}

void xdgDone(void*, zxdg_output_v1*) {}

void xdgName(void* data, zxdg_output_v1*, const char* name) {
  auto* record = static_cast<OutputRecord*>(data);
  if (record->info.name.empty()) record->info.name = name;
}

void xdgDescription(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener kXdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

void watchLogicalGeometry(State& state, OutputRecord& record) {
  if (record.xdg || !state.xdgOutputManager) return;
  record.xdg.reset(zxdg_output_manager_v1_get_xdg_output(state.xdgOutputManager.get(), record.output.get()));
  if (record.xdg) zxdg_output_v1_add_listener(record.xdg.get(), &kXdgOutputListener, &record);
}

// --- seat events (only listened to because a bound seat sends them)

void seatCapabilities(void*, wl_seat*, std::uint32_t) {}
void seatName(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener kSeatListener = {seatCapabilities, seatName};

// --- the registry

template <typename T>
void bindOnce(State& state, Proxy<T>& slot, const wl_interface* interface, std::uint32_t name, std::uint32_t offered,
              std::uint32_t known) {
  if (slot) return;
  slot.reset(static_cast<T*>(wl_registry_bind(state.registry.get(), name, interface, std::min(offered, known))));
}

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto& state = *static_cast<State*>(data);
  const std::string_view is(interface);
  if (is == "gtk_shell1") state.gtkShell = true;
  if (is.starts_with("org_kde_") || is.starts_with("kde_")) state.kdeGlobals = true;
  if (is == "org_kde_plasma_window_management") state.kdeWindowManagement = true;
  if (is == wl_shm_interface.name) {
    bindOnce(state, state.shm, &wl_shm_interface, name, version, kShmVersion);
  } else if (is == wl_seat_interface.name) {
    // The first seat: wlroots compositors have one, "seat0".
    if (state.seat) return;
    bindOnce(state, state.seat, &wl_seat_interface, name, version, kSeatVersion);
    if (state.seat) wl_seat_add_listener(state.seat.get(), &kSeatListener, nullptr);
  } else if (is == zxdg_output_manager_v1_interface.name) {
    bindOnce(state, state.xdgOutputManager, &zxdg_output_manager_v1_interface, name, version, kXdgOutputManagerVersion);
    for (auto& record : state.outputs) watchLogicalGeometry(state, *record);
  } else if (is == zwlr_screencopy_manager_v1_interface.name) {
    bindOnce(state, state.screencopy, &zwlr_screencopy_manager_v1_interface, name, version, kScreencopyVersion);
  } else if (is == zwlr_data_control_manager_v1_interface.name) {
    bindOnce(state, state.dataControl, &zwlr_data_control_manager_v1_interface, name, version, kDataControlVersion);
  } else if (is == zwlr_virtual_pointer_manager_v1_interface.name) {
    bindOnce(state, state.virtualPointer, &zwlr_virtual_pointer_manager_v1_interface, name, version,
             kVirtualPointerVersion);
  } else if (is == zwp_virtual_keyboard_manager_v1_interface.name) {
    bindOnce(state, state.virtualKeyboard, &zwp_virtual_keyboard_manager_v1_interface, name, version,
             kVirtualKeyboardVersion);
  } else if (is == wl_output_interface.name) {
    auto record = std::make_unique<OutputRecord>();
    record->info.globalName = name;
    record->output.reset(static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, kOutputVersion))));
    if (!record->output) return;
    record->info.proxy = record->output.get();
    wl_output_add_listener(record->output.get(), &kOutputListener, record.get());
    watchLogicalGeometry(state, *record);
    state.outputs.push_back(std::move(record));
  }
  state.globals = {
      state.shm.get(),         state.seat.get(),           state.xdgOutputManager.get(), state.screencopy.get(),
      state.dataControl.get(), state.virtualPointer.get(), state.virtualKeyboard.get(),  state.gtkShell,
      state.kdeGlobals,        state.kdeWindowManagement};
}

void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  // Outputs come and go (a monitor unplugged); the managers and the seat stay for the session.
  auto& outputs = static_cast<State*>(data)->outputs;
  std::erase_if(outputs,
                [name](const std::unique_ptr<OutputRecord>& record) { return record->info.globalName == name; });
}

constexpr wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

State::State() {
  display.reset(wl_display_connect(nullptr));
  if (!display) return;
  registry.reset(wl_display_get_registry(display.get()));
  if (!registry) {
    display.reset();
    return;
  }
  wl_registry_add_listener(registry.get(), &kRegistryListener, this);
}

bool dispatchOn(wl_display* d, Clock::time_point deadline, const std::function<bool()>& done);
bool roundtripOn(wl_display* d, Clock::time_point deadline);

State& state() {
  static State s;
  static const bool ready = [] {
    if (!s.display) return false;
    const auto deadline = Clock::now() + kConnectTimeout;
    // The first round trip brings the globals (and binds the outputs); the second the outputs' state,
    // including the xdg_outputs of outputs announced before the xdg_output manager.
    if (!roundtripOn(s.display.get(), deadline)) return false;
    for (auto& record : s.outputs) watchLogicalGeometry(s, *record);
    return roundtripOn(s.display.get(), deadline);
  }();
  if (!ready && s.display) {
    s.outputs.clear();
    s.globals = {};
    s.virtualKeyboard.reset();
    s.virtualPointer.reset();
    s.dataControl.reset();
    s.screencopy.reset();
    s.xdgOutputManager.reset();
    s.seat.reset();
    s.shm.reset();
    s.registry.reset();
    s.display.reset();
  }
  return s;
}

Output finishedOutput(const OutputRecord& record) {
  Output output = record.info;
  if (!record.logicalKnown && output.scale > 0) {
    const bool sideways = (output.transform & 1) != 0;
    output.width = (sideways ? output.modeHeight : output.modeWidth) / output.scale;
    output.height = (sideways ? output.modeWidth : output.modeHeight) / output.scale;
  }
  return output;
}

// Takes in the events that have arrived without waiting for any.
void dispatchArrived() {
  if (wl_display* d = display()) dispatchOn(d, Clock::now(), [] { return false; });
}

bool dispatchOn(wl_display* d, Clock::time_point deadline, const std::function<bool()>& done) {
  const int fd = wl_display_get_fd(d);
  for (;;) {
    if (wl_display_dispatch_pending(d) < 0) return false;
    if (done()) return true;
    // Announces that this thread will read; fails while events are queued, which the loop dispatches.
    if (wl_display_prepare_read(d) != 0) continue;
    // Requests still to go out: a full socket is waited on like incoming events.
    bool writing = false;
    if (wl_display_flush(d) < 0) {
      if (errno != EAGAIN) {
        wl_display_cancel_read(d);
        return false;
      }
      writing = true;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd pfd{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready < 0 && errno == EINTR) {
      wl_display_cancel_read(d);
      continue;
    }
    if (ready <= 0) {
      wl_display_cancel_read(d);
      return false;
    }
    if (pfd.revents & (POLLIN | POLLERR | POLLHUP)) {
      if (wl_display_read_events(d) < 0) return false;
    } else {
      wl_display_cancel_read(d);
    }
  }
}

bool roundtripOn(wl_display* d, Clock::time_point deadline) {
  bool answered = false;
  static constexpr wl_callback_listener kListener = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  Proxy<wl_callback> callback(wl_display_sync(d), wl_callback_destroy);
  if (!callback) return false;
  wl_callback_add_listener(callback.get(), &kListener, &answered);
  return dispatchOn(d, deadline, [&] { return answered; });
}

}  // namespace

wl_display* display() { return state().display.get(); }

const Globals* globals() {
  State& s = state();
  return s.display ? &s.globals : nullptr;
}

std::vector<Output> outputs() {
  dispatchArrived();
  std::vector<Output> result;
  for (const auto& record : state().outputs) result.push_back(finishedOutput(*record));
  return result;
}

std::optional<Output> mainOutput() {
  std::vector<Output> all = outputs();
  if (all.empty()) return std::nullopt;
  auto origin = std::find_if(all.begin(), all.end(), [](const Output& o) { return o.x == 0 && o.y == 0; });
  return origin != all.end() ? *origin : all.front();
}

bool dispatchUntil(Clock::time_point deadline, const std::function<bool()>& done) {
  wl_display* d = display();
  return d && dispatchOn(d, deadline, done);
}

bool roundtrip(Clock::time_point deadline) {
  wl_display* d = display();
  return d && roundtripOn(d, deadline);
}

Compositor compositorKind() {
  const Globals* g = globals();
  if (!g) return Compositor::none;
  // The wlroots protocols first: a compositor that offers them is driven through them whatever else it is.
  if (g->virtualPointer && g->screencopy) return Compositor::wlroots;
  if (g->gtkShell) return Compositor::gnome;
  if (g->kdeGlobals) return Compositor::kde;
  return Compositor::wlroots;
}

std::string compositorShortfall() {
  const Globals* g = globals();
  switch (compositorKind()) {
    case Compositor::gnome:
      return gnomeShortfall();
    case Compositor::kde:
      return kdeShortfall();
    case Compositor::wlroots:
    case Compositor::none:
      break;
  }
  if (!g) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return std::string("no Wayland compositor answered on WAYLAND_DISPLAY (") + (name && *name ? name : "wayland-0") +
           ")";
  }
  // The core globals first: a compositor that lacks one of them is broken rather than of another family.
  const std::pair<bool, const char*> needed[] = {
      {g->shm != nullptr, wl_shm_interface.name},
      {g->seat != nullptr, wl_seat_interface.name},
      {g->xdgOutputManager != nullptr, zxdg_output_manager_v1_interface.name},
      {g->virtualPointer != nullptr, zwlr_virtual_pointer_manager_v1_interface.name},
      {g->virtualKeyboard != nullptr, zwp_virtual_keyboard_manager_v1_interface.name},
      {g->screencopy != nullptr, zwlr_screencopy_manager_v1_interface.name},
      {g->dataControl != nullptr, zwlr_data_control_manager_v1_interface.name},
  };
  for (const auto& [offered, name] : needed)
    if (!offered) return std::string("the compositor offers no ") + name;
  return {};
}

}  // namespace platform::wayland
