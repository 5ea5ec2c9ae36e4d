// The hub's devices on GNOME's compositor (Mutter), which offers no wlroots virtual pointer or keyboard: a
// RemoteDesktop session of its own D-Bus service, linked to a ScreenCast stream of the monitor (absolute
// motion is given in a stream's coordinates), held for the hub's whole life. Mutter asks no consent for it
// and loses the first event of each new session, so one session serves every program.
//
// Mutter takes no keymap from us: a key of the keymap a program uploaded is turned into its keysym, then
// typed on the key of the compositor's layout that gives it (with Shift or Level 3 pressed as that level
// needs), or, when the layout has no such key, committed as text through our GNOME Shell extension's input
// method. The programs' modifier masks become presses and releases of the layout's modifier keys.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sd_bus_handles.h"
#include "platform/wayland/hub/layout_keys.h"

namespace platform::wayland::hub {

// Stops the RemoteDesktop session (and with it its ScreenCast session) when it goes, before the bus closes.
struct RemoteSession {
  sd_bus* bus = nullptr;
  std::string path;
  RemoteSession() = default;
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;
  ~RemoteSession();
};

struct ContextUnref {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

// The monitor stream's rectangle in the layout (logical points) and its own size (pixels).
struct StreamArea {
  double x = 0, y = 0;
  double logicalWidth = 0, logicalHeight = 0;
  double width = 0, height = 0;
};

// A key of typed text: its press with the character's keysym, or its release.
struct TextKey {
  std::uint32_t code = 0;
  std::uint32_t keysym = 0;
  bool down = false;
};

// Members in the order of creation: the session stops before the bus closes.
struct MutterDevices {
  sdbus::Bus bus;
  RemoteSession session;
  std::string stream;
  StreamArea area;
  std::unique_ptr<xkb_context, ContextUnref> xkb;
  XkbKeymap uploaded;      // the keymap the programs last uploaded
  std::string layoutText;  // the compositor's keymap, as its wl_keyboard gave it
  std::optional<LayoutKeys> layout;
  XkbState layoutState;      // the layout's state as our keys made it: the compositor's locked modifiers
  std::uint32_t wanted = 0;  // the depressed modifiers the programs last asked for
  std::uint32_t lockedWanted = 0;
  std::map<std::uint32_t, std::uint32_t> synthetic;   // modifier -> layout key we hold for it
  std::map<std::uint32_t, std::uint32_t> pressedFor;  // program's key -> layout key pressed for it
  std::vector<TextKey> textRun;                       // typed characters waiting for the run's end
  std::chrono::steady_clock::time_point lastAnswer;   // when mutter last answered a call
  bool keyDownSent = false;                           // since the last wait for a frame
  bool modifierSent = false;
  bool motionSent = false;
  // A button press kept back until its release comes, so that both reach the client in one frame.
  std::optional<std::uint32_t> heldPress;
  std::uint32_t heldPressModifiers = 0;  // the modifiers it goes with
  std::chrono::steady_clock::time_point heldPressDue;
  int unanswered = 0;     // calls sent whose answers have not come
  int sinceSettle = 0;    // calls sent since the last wait for them to take effect
  bool failed = false;    // a call was refused: the batch fails and the hub ends
  bool textLost = false;  // text could not be committed (no extension): the batch fails
};

// Opens the session on the session bus, records the monitor whose connector is named (the primary one when
// empty) and starts. A sentence saying what failed, empty on success.
std::string openMutterSession(MutterDevices& devices, const std::string& connector,
                              std::chrono::steady_clock::time_point deadline);
// The stream's place once the layout is known (its rectangle in logical points).
void setStreamLogicalSize(MutterDevices& devices, double width, double height);

// The compositor's keymap, from the hub's wl_keyboard.
void setMutterLayout(MutterDevices& devices, std::string text);

void mutterModifiers(MutterDevices& devices, std::uint32_t depressed, std::uint32_t locked);
void mutterKeymap(MutterDevices& devices, const std::string& text);
void mutterKey(MutterDevices& devices, std::uint32_t code, bool down);
void mutterMotion(MutterDevices& devices, double x, double y);
void mutterButton(MutterDevices& devices, std::uint32_t code, bool down);
void mutterAxisSteps(MutterDevices& devices, std::uint32_t axis, std::int32_t steps);

// When a press kept back for its release goes at the latest; none while no press waits.
std::optional<std::chrono::steady_clock::time_point> mutterPressDue(const MutterDevices& devices);
// Sends a press kept back for its release whose time has come.
void mutterSendDuePress(MutterDevices& devices);

// Commits pending text and brings the modifier keys to what was asked last; false when something of the batch
// did not go (`failed` tells whether the session itself is gone).
bool mutterSettle(MutterDevices& devices);

// The session's first key and first absolute motion bring its keyboard and pointer onto the seat and reach no
// client: these are meant to be lost (the pointer to the monitor's corner, a tap of Shift).
void mutterWarmUp(MutterDevices& devices);

}  // namespace platform::wayland::hub
