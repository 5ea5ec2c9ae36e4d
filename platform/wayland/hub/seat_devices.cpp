#include "platform/wayland/hub/seat_devices.h"

#include <poll.h>
#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "fake-input-client-protocol.h"
#include "platform/wayland/hub/mutter_devices.h"
#include "platform/wayland/hub_protocol.h"
#include "platform/wayland/proxies.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform::wayland::hub {
namespace {

constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kOutputVersion = 2;
constexpr std::uint32_t kXdgOutputManagerVersion = 3;
constexpr std::uint32_t kPointerManagerVersion = 2;
constexpr std::uint32_t kKeyboardManagerVersion = 1;

// Absolute motion is a fraction of the layout in integers: this many steps per logical point keeps
// fractional points (a scaled output has more than one pixel per point).
constexpr double kMotionStepsPerPoint = 256;
// The distance of one wheel step, as libinput reports a mouse wheel's click.
constexpr double kWheelStepDistance = 15;
constexpr auto kCapabilityWait = std::chrono::seconds(1);
// KWin adds a device to its seat for each fake input connection; events sent before clients have taken it
// in are lost. Measured: a click 500 ms after authenticating lands.
constexpr auto kFakeInputSettle = std::chrono::milliseconds(600);

std::uint32_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

void releaseKeyboard(wl_keyboard* keyboard) {
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(keyboard);
  else
    wl_keyboard_destroy(keyboard);
}

// --- the seat's keyboard: only its keymaps matter
void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
  auto& devices = *static_cast<SeatDevices*>(data);
  UniqueFd file(fd);
  const std::optional<std::string> text = readKeymapFile(file.get());
  if (text) devices.seatKeymap = *text;
  if (devices.mutter && text) setMutterLayout(*devices.mutter, *text);
  if (devices.kwin) {
    if (text) setLayoutKeymap(*devices.kwin, *text);
    return;
  }
  if (devices.keyboard && (!text || *text != devices.keymapCompiled)) devices.keymapReplaced = true;
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyboardKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t group) {
  auto& devices = *static_cast<SeatDevices*>(data);
  if (devices.kwin) devices.kwin->layoutGroup = group;
}
void keyboardRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener{keyboardKeymap, keyboardEnter,     keyboardLeave,
                                             keyboardKey,    keyboardModifiers, keyboardRepeatInfo};

// --- seat
void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto& devices = *static_cast<SeatDevices*>(data);
  devices.seatCapabilities = capabilities;
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !devices.seatKeyboard) {
    devices.seatKeyboard = Proxy<wl_keyboard>(wl_seat_get_keyboard(seat), releaseKeyboard);
    wl_keyboard_add_listener(devices.seatKeyboard.get(), &kKeyboardListener, &devices);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
    devices.seatKeyboard.reset();
  }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{seatCapabilities, seatName};

// --- outputs
void outputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t transform) {
  auto* record = static_cast<OutputRecord*>(data);
  record->x = x;
  record->y = y;
  record->transform = transform;
}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* record = static_cast<OutputRecord*>(data);
  record->modeWidth = width;
  record->modeHeight = height;
}
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<OutputRecord*>(data)->scale = std::max(1, factor);
}
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{outputGeometry, outputMode, outputDone,
                                         outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* record = static_cast<OutputRecord*>(data);
  record->logical.x = x;
  record->logical.y = y;
}
void xdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* record = static_cast<OutputRecord*>(data);
  record->logical.width = width;
  record->logical.height = height;
  record->logicalKnown = width > 0 && height > 0;
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void* data, zxdg_output_v1*, const char* name) { static_cast<OutputRecord*>(data)->name = name; }
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

void watchXdgOutput(SeatDevices& devices, OutputRecord& record) {
  if (!devices.xdgOutputManager || record.xdg) return;
  record.xdg =
      Proxy<zxdg_output_v1>(zxdg_output_manager_v1_get_xdg_output(devices.xdgOutputManager.get(), record.output.get()),
                            zxdg_output_v1_destroy);
  zxdg_output_v1_add_listener(record.xdg.get(), &kXdgOutputListener, &record);
}

// --- registry
void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                    std::uint32_t version) {
  auto& devices = *static_cast<SeatDevices*>(data);
  auto bind = [&](const wl_interface* iface, std::uint32_t newest) {
    return wl_registry_bind(registry, name, iface, std::min(version, newest));
  };
  const std::string_view iface(interface);
  if (iface == wl_seat_interface.name && !devices.seat) {
    devices.seat = Proxy<wl_seat>(static_cast<wl_seat*>(bind(&wl_seat_interface, kSeatVersion)), releaseSeat);
    wl_seat_add_listener(devices.seat.get(), &kSeatListener, &devices);
  } else if (iface == zxdg_output_manager_v1_interface.name && !devices.xdgOutputManager) {
    devices.xdgOutputManager = Proxy<zxdg_output_manager_v1>(
        static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, kXdgOutputManagerVersion)),
        zxdg_output_manager_v1_destroy);
    for (auto& record : devices.outputs) watchXdgOutput(devices, *record);
  } else if (iface == zwlr_virtual_pointer_manager_v1_interface.name && !devices.pointerManager) {
    devices.pointerManager =
        Proxy<zwlr_virtual_pointer_manager_v1>(static_cast<zwlr_virtual_pointer_manager_v1*>(bind(
                                                   &zwlr_virtual_pointer_manager_v1_interface, kPointerManagerVersion)),
                                               zwlr_virtual_pointer_manager_v1_destroy);
  } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name && !devices.keyboardManager) {
    devices.keyboardManager = Proxy<zwp_virtual_keyboard_manager_v1>(
        static_cast<zwp_virtual_keyboard_manager_v1*>(
            bind(&zwp_virtual_keyboard_manager_v1_interface, kKeyboardManagerVersion)),
        zwp_virtual_keyboard_manager_v1_destroy);
  } else if (iface == org_kde_kwin_fake_input_interface.name && !devices.kwin) {
    devices.kwin = std::make_unique<KwinDevices>();
    if (!bindFakeInput(*devices.kwin, registry, name, version)) devices.kwin.reset();
  } else if (iface == "gtk_shell1") {
    devices.gtkShell = true;
  } else if (iface == wl_output_interface.name) {
    auto record = std::make_unique<OutputRecord>();
    record->globalName = name;
    record->output =
        Proxy<wl_output>(static_cast<wl_output*>(bind(&wl_output_interface, kOutputVersion)), releaseOutput);
    wl_output_add_listener(record->output.get(), &kOutputListener, record.get());
    watchXdgOutput(devices, *record);
    devices.outputs.push_back(std::move(record));
  }
}

void registryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto& outputs = static_cast<SeatDevices*>(data)->outputs;
  std::erase_if(outputs, [&](const std::unique_ptr<OutputRecord>& record) { return record->globalName == name; });
}

const wl_registry_listener kRegistryListener{registryGlobal, registryGlobalRemove};

void syncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener{syncDone};

// Reads and handles events until `done` or the deadline; false when the deadline passed or the connection
// broke (which marks it broken).
template <typename Done>
bool dispatchUntil(SeatDevices& devices, Clock::time_point deadline, Done done) {
  wl_display* display = devices.display.get();
  while (!done()) {
    if (wl_display_dispatch_pending(display) < 0) break;
    if (done()) return true;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && wl_display_dispatch(display) < 0) break;
  }
  if (done()) return true;
  devices.broken = true;
  return false;
}

// The output at the layout's origin, else the first: the monitor Mutter's stream records.
const OutputRecord* mainOutputRecord(const SeatDevices& devices) {
  for (const auto& record : devices.outputs)
    if (record->logicalKnown && record->logical.x == 0 && record->logical.y == 0) return record.get();
  return devices.outputs.empty() ? nullptr : devices.outputs.front().get();
}

std::string connectMutter(SeatDevices& devices, Clock::time_point deadline) {
  devices.mutter.reset(new MutterDevices);
  const OutputRecord* output = mainOutputRecord(devices);
  const std::string failure = openMutterSession(*devices.mutter, output ? output->name : "", deadline);
  if (!failure.empty()) return failure;
  if (output && output->logicalKnown)
    setStreamLogicalSize(*devices.mutter, output->logical.width, output->logical.height);
  if (!devices.seatKeymap.empty()) setMutterLayout(*devices.mutter, devices.seatKeymap);
  return {};
}

// Mutter adds the session's keyboard and pointer to the seat with their first events, which reach no client:
// clients ask for their wl_keyboard and wl_pointer only once the seat has the capability. The hub spends
// those first events itself and waits for the clients, before anyone can connect.
bool warmUpMutter(SeatDevices& devices, const std::string& keymap, std::chrono::milliseconds settle,
                  Clock::time_point deadline) {
  MutterDevices& mutter = *devices.mutter;
  mutterKeymap(mutter, keymap);
  mutterWarmUp(mutter);
  if (!mutterSettle(mutter)) return false;
  const std::uint32_t wanted = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;
  // The compositor's layout comes with our own wl_keyboard, once the seat has a keyboard.
  dispatchUntil(devices, std::min(deadline, Clock::now() + kCapabilityWait),
                [&] { return (devices.seatCapabilities & wanted) == wanted && mutter.layout.has_value(); });
  if (!mutter.layout) return false;
  dispatchUntil(devices, Clock::now() + settle, [] { return false; });
  return !devices.broken;
}

}  // namespace

void MutterDevicesDelete::operator()(MutterDevices* devices) const { delete devices; }

std::string connectSeat(SeatDevices& devices, Clock::time_point deadline) {
  devices.display = Proxy<wl_display>(wl_display_connect(nullptr), wl_display_disconnect);
  if (!devices.display) return "no compositor answered on WAYLAND_DISPLAY";
  devices.registry = Proxy<wl_registry>(wl_display_get_registry(devices.display.get()), wl_registry_destroy);
  wl_registry_add_listener(devices.registry.get(), &kRegistryListener, &devices);
  // The first round trip announces the globals, the second their first events (capabilities, outputs).
  if (!roundtrip(devices, deadline) || !roundtrip(devices, deadline)) return "the compositor did not answer";
  if (!devices.seat) return "the compositor offers no wl_seat";
  if (devices.kwin) return {};
  if ((!devices.pointerManager || !devices.keyboardManager) && devices.gtkShell)
    return connectMutter(devices, deadline);
  if (!devices.pointerManager) return "the compositor offers no zwlr_virtual_pointer_manager_v1";
  if (!devices.keyboardManager) return "the compositor offers no zwp_virtual_keyboard_manager_v1";
  return {};
}

bool createDevices(SeatDevices& devices, const std::string& keymap, const std::string& compiled,
                   std::chrono::milliseconds settle, Clock::time_point deadline) {
  if (devices.mutter) return warmUpMutter(devices, keymap, settle, deadline);
  const std::uint32_t wanted = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;
  if (devices.kwin) {
    if (!setOurKeymap(*devices.kwin, keymap)) return false;
    devices.keymap = keymap;
    devices.keymapCompiled = compiled;
    authenticate(*devices.kwin);
    if (!roundtrip(devices, deadline)) return false;
    // The seat's keyboard brings KWin's layout, which keys are played through.
    dispatchUntil(devices, std::min(deadline, Clock::now() + kCapabilityWait),
                  [&] { return devices.kwin->layout != nullptr; });
    dispatchUntil(devices, Clock::now() + std::max<std::chrono::milliseconds>(settle, kFakeInputSettle),
                  [] { return false; });
    return !devices.broken && devices.kwin->layout != nullptr;
  }
  const bool gainsCapability = (devices.seatCapabilities & wanted) != wanted;
  devices.keyboard = Proxy<zwp_virtual_keyboard_v1>(
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(devices.keyboardManager.get(), devices.seat.get()),
      zwp_virtual_keyboard_v1_destroy);
  UniqueFd file = keymapFile(keymap);
  if (!file) return false;
  sendKeymap(devices, file.get(), static_cast<std::uint32_t>(keymap.size() + 1), keymap, compiled);
  // The modifiers make the new keyboard the seat's active one now, so clients take in its keymap before
  // any key arrives.
  sendModifiers(devices, {});
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_get_version(devices.pointerManager.get()) >=
              ZWLR_VIRTUAL_POINTER_MANAGER_V1_CREATE_VIRTUAL_POINTER_WITH_OUTPUT_SINCE_VERSION
          ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(devices.pointerManager.get(),
                                                                               devices.seat.get(), nullptr)
          : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(devices.pointerManager.get(), devices.seat.get());
  devices.pointer = Proxy<zwlr_virtual_pointer_v1>(pointer, zwlr_virtual_pointer_v1_destroy);
  if (!roundtrip(devices, deadline)) return false;
  // sway announces the capabilities with the devices; a compositor that does not is waited for a little only.
  dispatchUntil(devices, std::min(deadline, Clock::now() + kCapabilityWait),
                [&] { return (devices.seatCapabilities & wanted) == wanted; });
  // Runs out the wait unless the connection breaks first.
  if (gainsCapability) dispatchUntil(devices, Clock::now() + settle, [] { return false; });
  return !devices.broken;
}

std::optional<LayoutRect> layoutBox(const SeatDevices& devices) {
  std::optional<LayoutRect> box;
  for (const auto& record : devices.outputs) {
    LayoutRect rect = record->logical;
    if (!record->logicalKnown) {
      // No xdg_output: the mode in points, turned as the output is.
      const bool turned = record->transform % 2 == 1;
      rect = {double(record->x), double(record->y),
              double(turned ? record->modeHeight : record->modeWidth) / record->scale,
              double(turned ? record->modeWidth : record->modeHeight) / record->scale};
    }
    if (rect.width <= 0 || rect.height <= 0) continue;
    if (!box) {
      box = rect;
      continue;
    }
    const double right = std::max(box->x + box->width, rect.x + rect.width);
    const double bottom = std::max(box->y + box->height, rect.y + rect.height);
    box->x = std::min(box->x, rect.x);
    box->y = std::min(box->y, rect.y);
    box->width = right - box->x;
    box->height = bottom - box->y;
  }
  return box;
}

void sendModifiers(SeatDevices& devices, ModifierMasks masks) {
  if (devices.mutter) {
    mutterModifiers(*devices.mutter, masks.depressed, masks.locked);
    devices.sent = masks;
    return;
  }
  if (devices.sent == masks) return;
  if (devices.kwin) {
    kwinModifiers(*devices.kwin, masks.depressed);
    devices.sent = masks;
    return;
  }
  zwp_virtual_keyboard_v1_modifiers(devices.keyboard.get(), masks.depressed, 0, masks.locked, 0);
  devices.sent = masks;
}

void sendKeymap(SeatDevices& devices, int fd, std::uint32_t size, std::string text, std::string compiled) {
  if (devices.kwin) {
    if (!setOurKeymap(*devices.kwin, text)) devices.keyUntypable = true;
    devices.keymap = std::move(text);
    devices.keymapCompiled = std::move(compiled);
    return;
  }
  if (devices.mutter) {
    mutterKeymap(*devices.mutter, text);
    devices.keymap = std::move(text);
    devices.keymapCompiled = std::move(compiled);
    return;
  }
  zwp_virtual_keyboard_v1_keymap(devices.keyboard.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
  devices.keymap = std::move(text);
  devices.keymapCompiled = std::move(compiled);
  devices.keymapReplaced = false;
  // The compositor works the modifiers out afresh from the keys down when the keymap changes: what we
  // last sent no longer holds, so it goes again.
  if (devices.sent) {
    const ModifierMasks masks = *devices.sent;
    devices.sent.reset();
    sendModifiers(devices, masks);
  }
}

void sendKey(SeatDevices& devices, std::uint32_t code, bool down) {
  if (devices.mutter) return mutterKey(*devices.mutter, code, down);
  if (devices.kwin) {
    if (!kwinKey(*devices.kwin, code, down)) devices.keyUntypable = true;
    return;
  }
  zwp_virtual_keyboard_v1_key(devices.keyboard.get(), nowMs(), code,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool sendMotion(SeatDevices& devices, double x, double y) {
  if (devices.mutter) {
    mutterMotion(*devices.mutter, x, y);
    return !devices.mutter->failed;
  }
  const std::optional<LayoutRect> box = layoutBox(devices);
  if (!box) return false;
  if (devices.kwin) {
    constexpr double kInside = 1 / kMotionStepsPerPoint;
    kwinMotion(*devices.kwin, std::clamp(x, box->x, box->x + box->width - kInside),
               std::clamp(y, box->y, box->y + box->height - kInside));
    return true;
  }
  const double width = std::round(box->width * kMotionStepsPerPoint);
  const double height = std::round(box->height * kMotionStepsPerPoint);
  const double ux = std::clamp(std::round((x - box->x) * kMotionStepsPerPoint), 0.0, width - 1);
  const double uy = std::clamp(std::round((y - box->y) * kMotionStepsPerPoint), 0.0, height - 1);
  zwlr_virtual_pointer_v1_motion_absolute(devices.pointer.get(), nowMs(), static_cast<std::uint32_t>(ux),
                                          static_cast<std::uint32_t>(uy), static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height));
  zwlr_virtual_pointer_v1_frame(devices.pointer.get());
  return true;
}

void sendButton(SeatDevices& devices, std::uint32_t code, bool down) {
  if (devices.mutter) return mutterButton(*devices.mutter, code, down);
  if (devices.kwin) return kwinButton(*devices.kwin, code, down);
  zwlr_virtual_pointer_v1_button(devices.pointer.get(), nowMs(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(devices.pointer.get());
}

void sendAxisSteps(SeatDevices& devices, std::uint32_t axis, std::int32_t steps) {
  if (devices.mutter) return mutterAxisSteps(*devices.mutter, axis, steps);
  if (devices.kwin) return kwinAxisSteps(*devices.kwin, axis, steps);
  const std::uint32_t wlAxis = axis == 0 ? WL_POINTER_AXIS_VERTICAL_SCROLL : WL_POINTER_AXIS_HORIZONTAL_SCROLL;
  const std::int32_t sign = steps < 0 ? -1 : 1;
  // One frame per step: toolkits turn each frame with a discrete value into one scroll step, whatever its size.
  for (std::int32_t i = 0; i < std::abs(steps); ++i) {
    zwlr_virtual_pointer_v1_axis_source(devices.pointer.get(), WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(devices.pointer.get(), nowMs(), wlAxis,
                                          wl_fixed_from_double(kWheelStepDistance * sign), sign);
    zwlr_virtual_pointer_v1_frame(devices.pointer.get());
  }
}

std::optional<Clock::time_point> heldInputDue(const SeatDevices& devices) {
  return devices.mutter ? mutterPressDue(*devices.mutter) : std::nullopt;
}

void sendDueInput(SeatDevices& devices) {
  if (!devices.mutter || devices.broken) return;
  mutterSendDuePress(*devices.mutter);
  if (devices.mutter->failed) devices.broken = true;
}

bool roundtrip(SeatDevices& devices, Clock::time_point deadline) {
  if (devices.broken) return false;
  // Mutter's calls are answered one by one: what is left is text to commit and modifiers to settle.
  if (devices.mutter) {
    const bool whole = mutterSettle(*devices.mutter);
    if (devices.mutter->failed) devices.broken = true;
    return whole;
  }
  bool done = false;
  wl_callback* callback = wl_display_sync(devices.display.get());
  Proxy<wl_callback> owned(callback, wl_callback_destroy);
  wl_callback_add_listener(callback, &kSyncListener, &done);
  return dispatchUntil(devices, deadline, [&] { return done; });
}

bool dispatchIncoming(SeatDevices& devices) {
  if (wl_display_dispatch(devices.display.get()) < 0) devices.broken = true;
  return !devices.broken;
}

void dispatchArrived(SeatDevices& devices) {
  wl_display* display = devices.display.get();
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) {
      devices.broken = true;
      return;
    }
  }
  pollfd fd{wl_display_get_fd(display), POLLIN, 0};
  if (poll(&fd, 1, 0) > 0) {
    if (wl_display_read_events(display) < 0) devices.broken = true;
  } else {
    wl_display_cancel_read(display);
  }
  if (wl_display_dispatch_pending(display) < 0) devices.broken = true;
}

int displayFd(const SeatDevices& devices) {
  wl_display* display = devices.display.get();
  wl_display_dispatch_pending(display);
  wl_display_flush(display);
  return wl_display_get_fd(display);
}

}  // namespace platform::wayland::hub
