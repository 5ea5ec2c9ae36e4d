// The hub's side of the compositor: its connection, the seat, one virtual pointer and one virtual keyboard
// held for the hub's whole life, and the outputs whose union is the layout that absolute motion spans.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/hub/kwin_devices.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_keyboard;
struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace platform::wayland::hub {

struct MutterDevices;
struct MutterDevicesDelete {
  void operator()(MutterDevices* devices) const;
};

using Clock = std::chrono::steady_clock;

// Owns one protocol object and releases it with its interface's destroy (or release) function.
template <typename T>
using Proxy = std::unique_ptr<T, void (*)(T*)>;

// An output's rectangle in the layout, in logical points.
struct LayoutRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct OutputRecord {
  std::uint32_t globalName = 0;
  Proxy<wl_output> output{nullptr, nullptr};
  Proxy<zxdg_output_v1> xdg{nullptr, nullptr};
  // From xdg_output when the compositor has it, else from wl_output's position, mode and scale.
  LayoutRect logical;
  bool logicalKnown = false;
  std::string name;  // the connector (xdg_output's name)
  int x = 0, y = 0, modeWidth = 0, modeHeight = 0, scale = 1;
  std::int32_t transform = 0;
};

struct ModifierMasks {
  std::uint32_t depressed = 0;
  std::uint32_t locked = 0;
  bool operator==(const ModifierMasks&) const = default;
};

// Declared in the order of creation: members go in reverse, every object before the display.
struct SeatDevices {
  Proxy<wl_display> display{nullptr, nullptr};
  Proxy<wl_registry> registry{nullptr, nullptr};
  Proxy<wl_seat> seat{nullptr, nullptr};
  std::uint32_t seatCapabilities = 0;
  Proxy<zxdg_output_manager_v1> xdgOutputManager{nullptr, nullptr};
  Proxy<zwlr_virtual_pointer_manager_v1> pointerManager{nullptr, nullptr};
  Proxy<zwp_virtual_keyboard_manager_v1> keyboardManager{nullptr, nullptr};
  std::vector<std::unique_ptr<OutputRecord>> outputs;
  Proxy<zwlr_virtual_pointer_v1> pointer{nullptr, nullptr};
  Proxy<zwp_virtual_keyboard_v1> keyboard{nullptr, nullptr};
  // Under KWin, which has no virtual devices: its fake input takes the place of both (kwin_devices.h).
  std::unique_ptr<KwinDevices> kwin;
  bool keyUntypable = false;          // a key's keysym is on no key of KWin's layout: the batch fails
  std::string keymap;                 // the text the keyboard was given last
  std::string keymapCompiled;         // the same as xkbcommon writes it out, as the seat passes it on
  std::optional<ModifierMasks> sent;  // the modifiers last sent; nothing when the compositor's are not known
  // The seat's keyboard as every client sees it: its keymap events tell when the seat's keymap is not ours.
  // sway gives its configured layout to every keyboard when its input configuration changes, ours included;
  // the keyboard then needs its keymap again before its next key.
  Proxy<wl_keyboard> seatKeyboard{nullptr, nullptr};
  bool keymapReplaced = false;
  std::string seatKeymap;  // the seat's keymap as it came last
  bool broken = false;     // the connection failed: the hub ends
  bool gtkShell = false;   // GNOME's compositor, which has no virtual devices: Mutter's RemoteDesktop instead
  std::unique_ptr<MutterDevices, MutterDevicesDelete> mutter;
};

// Connects to WAYLAND_DISPLAY and binds the seat, the virtual device managers and the outputs; on GNOME's
// compositor opens a Mutter RemoteDesktop session instead (mutter_devices.h). A sentence saying what is
// missing on failure, empty on success.
std::string connectSeat(SeatDevices& devices, Clock::time_point deadline);

// Creates the two devices (under KWin, authenticates its fake input) and gives the keyboard `keymap`, then waits until
// every client of the compositor can have had their events: a device that appears on a seat without one of its kind
// adds a capability to the seat, and each client only then asks for its wl_keyboard or wl_pointer; an event sent before
// that reaches nobody. So when the seat gains a capability here, the hub waits `settle` before it answers anyone.
bool createDevices(SeatDevices& devices, const std::string& keymap, const std::string& compiled,
                   std::chrono::milliseconds settle, Clock::time_point deadline);

// The union of the outputs' logical rectangles; nothing without outputs.
std::optional<LayoutRect> layoutBox(const SeatDevices& devices);

// Requests to the devices; flushed by roundtrip. Times are the monotonic clock's milliseconds.
void sendModifiers(SeatDevices& devices, ModifierMasks masks);
// Uploads a keymap the caller has compiled (one the compositor cannot compile ends the connection).
void sendKeymap(SeatDevices& devices, int fd, std::uint32_t size, std::string text, std::string compiled);
void sendKey(SeatDevices& devices, std::uint32_t code, bool down);
bool sendMotion(SeatDevices& devices, double x, double y);
void sendButton(SeatDevices& devices, std::uint32_t code, bool down);
void sendAxisSteps(SeatDevices& devices, std::uint32_t axis, std::int32_t steps);

// When input kept back must go at the latest (a press waiting for its release); none while nothing waits.
std::optional<Clock::time_point> heldInputDue(const SeatDevices& devices);
// Sends the input kept back whose time has come.
void sendDueInput(SeatDevices& devices);

// Flushes and waits until the compositor has handled every request so far; false on timeout or a broken
// connection.
bool roundtrip(SeatDevices& devices, Clock::time_point deadline);

// Reads and handles what the compositor sent (output changes, keymaps); false when the connection broke.
bool dispatchIncoming(SeatDevices& devices);
// Handles whatever has already arrived, without waiting.
void dispatchArrived(SeatDevices& devices);
// Before poll: flushes, and prepares the read that dispatchIncoming completes.
int displayFd(const SeatDevices& devices);

}  // namespace platform::wayland::hub
