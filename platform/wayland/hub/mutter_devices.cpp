#include "platform/wayland/hub/mutter_devices.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::wayland::hub {
namespace {

constexpr const char* kRemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCastService = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr const char* kShellService = "org.velmora.Desktop";
constexpr const char* kShellPath = "/org/velmora/Desktop";
constexpr const char* kShellInterface = "org.velmora.Desktop";

constexpr std::uint32_t kShift = 1u << 0;
constexpr std::uint32_t kControl = 1u << 2;
constexpr std::uint32_t kAlt = 1u << 3;
constexpr std::uint32_t kSuper = 1u << 6;
// The modifiers the hub presses keys for; locks change only with their own keys.
constexpr std::uint32_t kHeldModifiers[] = {kShift, kControl, kAlt, kSuper};

constexpr std::uint64_t kCallTimeoutUs = 5'000'000;
// Mutter hands input events to clients at its next frame (60 Hz on a virtual monitor) while it commits text
// at once: text waits this long after an event, so that it never overtakes keys or a click sent before it.
constexpr auto kFrameSettle = std::chrono::milliseconds(20);
// And it works off queued events at about a millisecond each (a GTK 3 entry taking 400 key events took
// 400 ms before text committed after them stayed behind them): the wait grows with the events sent.
constexpr auto kEventDrain = std::chrono::milliseconds(1);
// How long a press waits for its release. A click's press lasts 20 ms; the rest is room for a busy machine.
// A longer hold, or a press followed by anything else, goes as it always would.
constexpr auto kPressWait = std::chrono::milliseconds(80);

using sdbus::Message;

int notified(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto& devices = *static_cast<MutterDevices*>(data);
  --devices.unanswered;
  devices.lastAnswer = std::chrono::steady_clock::now();
  if (sd_bus_message_is_method_error(reply, nullptr)) devices.failed = true;
  return 0;
}

// A call on the session, whose answer carries nothing. Calls go without waiting for their answers, which
// mutter gives only between the frames it draws; awaitAnswers collects them.
template <typename... Args>
void notify(MutterDevices& devices, const char* method, const char* signature, Args... args) {
  if (devices.failed) return;
  if (sd_bus_call_method_async(devices.bus.get(), nullptr, kRemoteDesktopService, devices.session.path.c_str(),
                               kRemoteDesktopSession, method, notified, &devices, signature, args...) < 0) {
    devices.failed = true;
    return;
  }
  ++devices.unanswered;
  ++devices.sinceSettle;
}

// Waits until every call has its answer; false when one failed or none came in time.
bool awaitAnswers(MutterDevices& devices) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kCallTimeoutUs);
  sd_bus* bus = devices.bus.get();
  if (sd_bus_flush(bus) < 0) devices.failed = true;
  while (devices.unanswered > 0 && !devices.failed) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) devices.failed = true;
    if (processed != 0) continue;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || sd_bus_wait(bus, static_cast<std::uint64_t>(left)) < 0) devices.failed = true;
  }
  return !devices.failed;
}

std::optional<std::string> readObjectPath(sd_bus_message* reply) {
  const char* path = nullptr;
  if (sd_bus_message_read(reply, "o", &path) < 0 || !path) return std::nullopt;
  return std::string(path);
}

// The stream's "position" and "size" parameters.
bool readStreamParameters(MutterDevices& devices) {
  sdbus::Error error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_get_property(devices.bus.get(), kScreenCastService, devices.stream.c_str(), kScreenCastStream,
                          "Parameters", &error.error, &raw, "a{sv}") < 0)
    return false;
  Message reply(raw);
  if (sd_bus_message_enter_container(raw, 'a', "{sv}") < 0) return false;
  bool sized = false;
  while (sd_bus_message_enter_container(raw, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(raw, "s", &key) < 0) return false;
    const std::string_view name = key ? key : "";
    std::int32_t a = 0, b = 0;
    if ((name == "position" || name == "size") && sd_bus_message_enter_container(raw, 'v', "(ii)") > 0) {
      if (sd_bus_message_read(raw, "(ii)", &a, &b) < 0) return false;
      sd_bus_message_exit_container(raw);
      if (name == "position") {
        devices.area.x = a;
        devices.area.y = b;
      } else {
        devices.area.width = a;
        devices.area.height = b;
        sized = a > 0 && b > 0;
      }
    } else if (sd_bus_message_skip(raw, "v") < 0) {
      return false;
    }
    sd_bus_message_exit_container(raw);
  }
  if (!devices.area.logicalWidth) {
    devices.area.logicalWidth = devices.area.width;
    devices.area.logicalHeight = devices.area.height;
  }
  return sized;
}

// The modifiers of the keys we hold for the asked masks (not the programs' own modifier keys).
std::uint32_t syntheticMask(const MutterDevices& devices) {
  std::uint32_t mask = 0;
  for (const auto& [modifier, key] : devices.synthetic) mask |= modifier;
  return mask;
}

// Mutter gives a key event the modifiers its seat has when the event reaches the clients, at its next frame,
// rather than those of its moment: a key pressed just before or after a modifier changes could come with
// the other state. So a modifier key waits a frame after mutter took the last key press, and a key press a
// frame after mutter took the last modifier key.
void settleFrame(MutterDevices& devices) {
  awaitAnswers(devices);
  std::this_thread::sleep_until(devices.lastAnswer + kFrameSettle + kEventDrain * devices.sinceSettle);
  devices.keyDownSent = devices.modifierSent = devices.motionSent = false;
  devices.sinceSettle = 0;
}

void sendHeldPress(MutterDevices& devices) {
  if (!devices.heldPress) return;
  notify(devices, "NotifyPointerButton", "ib", static_cast<std::int32_t>(*devices.heldPress), 1);
  devices.heldPress.reset();
}

void pressLayoutKey(MutterDevices& devices, std::uint32_t evdev, bool down) {
  const bool modifier = devices.layout && devices.layout->modifierCodes.contains(evdev);
  if ((modifier && devices.keyDownSent) || (!modifier && down && devices.modifierSent)) settleFrame(devices);
  notify(devices, "NotifyKeyboardKeycode", "ub", evdev, static_cast<int>(down));
  if (modifier)
    devices.modifierSent = true;
  else if (down)
    devices.keyDownSent = true;
  if (devices.layoutState) xkb_state_update_key(devices.layoutState.get(), evdev + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
}

std::uint32_t compositorDepressed(const MutterDevices& devices) {
  return devices.layoutState ? xkb_state_serialize_mods(devices.layoutState.get(), XKB_STATE_MODS_DEPRESSED) : 0;
}
std::uint32_t compositorLocked(const MutterDevices& devices) {
  return devices.layoutState ? xkb_state_serialize_mods(devices.layoutState.get(), XKB_STATE_MODS_LOCKED) : 0;
}

const LayoutKeys* currentLayout(MutterDevices& devices) {
  if (!devices.layout) return nullptr;
  // The table depends on the locks: Caps Lock moves letters to the other level.
  const std::uint32_t locked = compositorLocked(devices);
  if (devices.layout->locked != locked) {
    XkbKeymap keymap = compileKeymapText(devices.xkb.get(), devices.layoutText);
    if (keymap) devices.layout = layoutKeys(std::move(keymap), locked);
  }
  return &*devices.layout;
}

// Presses and releases the layout's modifier keys we hold until `target`'s Shift, Control, Alt, Super and Level 3
// are down, and nothing else of them that we hold. A modifier held by a program's own modifier key stays.
void realizeModifiers(MutterDevices& devices, std::uint32_t target) {
  const LayoutKeys* layout = currentLayout(devices);
  if (!layout) return;
  std::vector<std::uint32_t> modifiers(std::begin(kHeldModifiers), std::end(kHeldModifiers));
  if (layout->levelThree) modifiers.push_back(layout->levelThree);
  // Releases first, so that a level is never passed through on the way.
  for (std::uint32_t modifier : modifiers) {
    const auto held = devices.synthetic.find(modifier);
    if (held == devices.synthetic.end() || (target & modifier)) continue;
    pressLayoutKey(devices, held->second, false);
    devices.synthetic.erase(held);
  }
  for (std::uint32_t modifier : modifiers) {
    if (!(target & modifier) || devices.synthetic.contains(modifier)) continue;
    if (compositorDepressed(devices) & modifier) continue;
    const std::optional<std::uint32_t> key = modifierKey(*layout, modifier);
    if (!key) continue;
    pressLayoutKey(devices, *key, true);
    devices.synthetic.emplace(modifier, *key);
  }
}

// Commits text through our Shell extension. Mutter hands it to the client when it is next idle, while input
// events go at its next frame: the text waits for the events sent before it, and whatever follows waits for
// the text. False when no focused client takes text input (Qt 5 and X clients speak no text-input-v3).
bool commitText(MutterDevices& devices, const std::string& text) {
  if (text.empty()) return true;
  settleFrame(devices);
  if (devices.failed) return true;
  sdbus::Error error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(devices.bus.get(), kShellService, kShellPath, kShellInterface, "CommitText", &error.error,
                         &raw, "s", text.c_str()) < 0) {
    // Without our extension the text cannot go: the batch fails, the session stays.
    devices.textLost = true;
    return true;
  }
  Message reply(raw);
  int committed = 0;
  if (sd_bus_message_read(reply.get(), "b", &committed) < 0) committed = 1;
  devices.lastAnswer = std::chrono::steady_clock::now();
  devices.keyDownSent = devices.modifierSent = true;
  return committed != 0;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isCharacter(std::uint32_t keysym) {
  const char32_t c = xkb_keysym_to_utf32(keysym);
  return c >= 0x20 && c != 0x7f;
}

// The layout's key for a character, when our keys can reach its level: a program's own modifier key may hold
// a level modifier that the character must not have.
std::optional<LayoutStroke> reachableStroke(MutterDevices& devices, const LayoutKeys& layout, std::uint32_t keysym) {
  const std::optional<LayoutStroke> stroke = strokeFor(layout, keysym);
  if (!stroke) return std::nullopt;
  const std::uint32_t blocked =
      compositorDepressed(devices) & levelModifiers(layout) & ~stroke->modifiers & ~syntheticMask(devices);
  if (blocked) return std::nullopt;
  return stroke;
}

void pressStroke(MutterDevices& devices, const LayoutKeys& layout, std::uint32_t code, const LayoutStroke& stroke) {
  realizeModifiers(devices, (devices.wanted & ~levelModifiers(layout)) | stroke.modifiers);
  pressLayoutKey(devices, stroke.evdev, true);
  devices.pressedFor[code] = stroke.evdev;
}

void releaseFor(MutterDevices& devices, std::uint32_t code) {
  const auto pressed = devices.pressedFor.find(code);
  if (pressed == devices.pressedFor.end()) return;  // committed as text: nothing to let go
  const std::uint32_t key = pressed->second;
  devices.pressedFor.erase(pressed);
  pressLayoutKey(devices, key, false);
}

// Typed characters gather until another kind of event or the batch's end. Mutter orders keys and committed
// text only by waiting, and keys and modifier changes only by waiting a frame (pressLayoutKey), so a run goes
// one way whole: on the layout's keys when every character is on the level the modifiers are at already
// (lower-case Latin text on a Latin layout), otherwise as one text.
void flushText(MutterDevices& devices) {
  if (devices.textRun.empty()) return;
  std::vector<TextKey> run = std::move(devices.textRun);
  devices.textRun.clear();
  const LayoutKeys* layout = currentLayout(devices);
  bool onKeys = layout != nullptr;
  for (const TextKey& key : run) {
    if (!onKeys || !key.down) continue;
    const std::optional<LayoutStroke> stroke = reachableStroke(devices, *layout, key.keysym);
    onKeys = stroke && stroke->modifiers == (compositorDepressed(devices) & levelModifiers(*layout));
  }
  auto typeOnKeys = [&] {
    for (const TextKey& key : run) {
      if (!key.down) {
        releaseFor(devices, key.code);
      } else if (const std::optional<LayoutStroke> stroke = reachableStroke(devices, *layout, key.keysym)) {
        pressStroke(devices, *layout, key.code, *stroke);
      }
    }
  };
  if (onKeys) {
    typeOnKeys();
    return;
  }
  std::string text;
  for (const TextKey& key : run)
    if (key.down) appendUtf8(text, xkb_keysym_to_utf32(key.keysym));
  // A client without text input still takes keys: the characters the layout has go on their keys and
  // levels, the rest is lost as keys typed nowhere are.
  if (!commitText(devices, text) && layout) typeOnKeys();
}

}  // namespace

RemoteSession::~RemoteSession() {
  if (!bus || path.empty()) return;
  sd_bus_call_method(bus, kRemoteDesktopService, path.c_str(), kRemoteDesktopSession, "Stop", nullptr, nullptr, "");
}

std::string openMutterSession(MutterDevices& devices, const std::string& connector,
                              std::chrono::steady_clock::time_point deadline) {
  devices.xkb.reset(xkb_context_new(
      static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return "the session bus could not be opened";
  devices.bus.reset(raw);
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  sd_bus_set_method_call_timeout(devices.bus.get(),
                                 static_cast<std::uint64_t>(std::clamp<std::int64_t>(left.count(), 1, kCallTimeoutUs)));
  sd_bus* bus = devices.bus.get();
  sdbus::Error error;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus, kRemoteDesktopService, kRemoteDesktopPath, kRemoteDesktopService, "CreateSession",
                         &error.error, &reply, "") < 0)
    return "Mutter's RemoteDesktop refused a session: " + error.text();
  std::optional<std::string> sessionPath = readObjectPath(reply);
  sd_bus_message_unref(reply);
  if (!sessionPath) return "Mutter's RemoteDesktop gave no session";
  devices.session.bus = bus;
  devices.session.path = *sessionPath;
  char* sessionId = nullptr;
  if (sd_bus_get_property_string(bus, kRemoteDesktopService, sessionPath->c_str(), kRemoteDesktopSession, "SessionId",
                                 &error.error, &sessionId) < 0)
    return "the RemoteDesktop session has no id: " + error.text();
  const std::string id = sessionId;
  std::free(sessionId);
  reply = nullptr;
  if (sd_bus_call_method(bus, kScreenCastService, kScreenCastPath, kScreenCastService, "CreateSession", &error.error,
                         &reply, "a{sv}", 1, "remote-desktop-session-id", "s", id.c_str()) < 0)
    return "Mutter's ScreenCast refused a session: " + error.text();
  const std::optional<std::string> castPath = readObjectPath(reply);
  sd_bus_message_unref(reply);
  if (!castPath) return "Mutter's ScreenCast gave no session";
  // Absolute motion needs a stream to be relative to; the cursor is left out of its (unread) frames.
  reply = nullptr;
  if (sd_bus_call_method(bus, kScreenCastService, castPath->c_str(), kScreenCastSession, "RecordMonitor", &error.error,
                         &reply, "sa{sv}", connector.c_str(), 1, "cursor-mode", "u", 0u) < 0)
    return "Mutter did not record the monitor: " + error.text();
  const std::optional<std::string> streamPath = readObjectPath(reply);
  sd_bus_message_unref(reply);
  if (!streamPath) return "Mutter gave no monitor stream";
  devices.stream = *streamPath;
  if (sd_bus_call_method(bus, kRemoteDesktopService, sessionPath->c_str(), kRemoteDesktopSession, "Start", &error.error,
                         nullptr, "") < 0)
    return "the RemoteDesktop session did not start: " + error.text();
  if (!readStreamParameters(devices)) return "the monitor stream has no size";
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  return {};
}

void setStreamLogicalSize(MutterDevices& devices, double width, double height) {
  if (width > 0 && height > 0) {
    devices.area.logicalWidth = width;
    devices.area.logicalHeight = height;
  }
}

void setMutterLayout(MutterDevices& devices, std::string text) {
  if (text == devices.layoutText && devices.layout) return;
  XkbKeymap keymap = compileKeymapText(devices.xkb.get(), text);
  if (!keymap) return;
  // The keys we hold keep their state in the new layout's mirror, so its locks and modifiers stay true.
  XkbState state(xkb_state_new(keymap.get()));
  if (!state) return;
  const std::uint32_t locked = compositorLocked(devices);
  for (const auto& [program, key] : devices.pressedFor) xkb_state_update_key(state.get(), key + 8, XKB_KEY_DOWN);
  for (const auto& [modifier, key] : devices.synthetic) xkb_state_update_key(state.get(), key + 8, XKB_KEY_DOWN);
  xkb_state_update_mask(state.get(), xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), 0, locked, 0, 0,
                        0);
  devices.layoutState = std::move(state);
  devices.layoutText = std::move(text);
  devices.layout = layoutKeys(std::move(keymap), locked);
}

void mutterModifiers(MutterDevices& devices, std::uint32_t depressed, std::uint32_t locked) {
  devices.wanted = depressed;
  devices.lockedWanted = locked;
}

void mutterKeymap(MutterDevices& devices, const std::string& text) {
  if (XkbKeymap keymap = compileKeymapText(devices.xkb.get(), text)) devices.uploaded = std::move(keymap);
}

void mutterKey(MutterDevices& devices, std::uint32_t code, bool down) {
  sendHeldPress(devices);
  if (!down) {
    const bool inRun = std::any_of(devices.textRun.begin(), devices.textRun.end(),
                                   [&](const TextKey& key) { return key.code == code && key.down; });
    if (inRun) {
      devices.textRun.push_back({code, 0, false});
      return;
    }
    flushText(devices);
    releaseFor(devices, code);
    return;
  }
  const LayoutKeys* layout = currentLayout(devices);
  const std::uint32_t keysym =
      devices.uploaded ? keysymAt(devices.uploaded.get(), code, devices.wanted, devices.lockedWanted) : 0;
  const bool shortcut = devices.wanted & (kControl | kAlt | kSuper);
  if (!shortcut && layout && isCharacter(keysym)) {
    devices.textRun.push_back({code, keysym, true});
    return;
  }
  flushText(devices);
  // A shortcut or a key that types no character (Return, arrows, F keys) names a key: the layout's key of that
  // keysym, else the same key (a Latin shortcut on a layout without Latin letters), with the modifiers as asked.
  const std::optional<LayoutStroke> stroke = layout && keysym ? strokeFor(*layout, keysym) : std::nullopt;
  realizeModifiers(devices, devices.wanted);
  const std::uint32_t key = stroke ? stroke->evdev : code;
  pressLayoutKey(devices, key, true);
  devices.pressedFor[code] = key;
}

void mutterMotion(MutterDevices& devices, double x, double y) {
  flushText(devices);
  sendHeldPress(devices);
  const StreamArea& area = devices.area;
  if (area.width <= 0 || area.height <= 0 || area.logicalWidth <= 0 || area.logicalHeight <= 0) {
    devices.failed = true;
    return;
  }
  // The stream counts the monitor's pixels from its corner; points outside the monitor go to its edge.
  const double sx = std::clamp((x - area.x) * area.width / area.logicalWidth, 0.0, area.width - 1);
  const double sy = std::clamp((y - area.y) * area.height / area.logicalHeight, 0.0, area.height - 1);
  notify(devices, "NotifyPointerMotionAbsolute", "sdd", devices.stream.c_str(), sx, sy);
  devices.motionSent = true;
}

void mutterButton(MutterDevices& devices, std::uint32_t code, bool down) {
  flushText(devices);
  sendHeldPress(devices);
  if (down) {
    // A press in the frame of the motion that brought the pointer reaches GTK 3 before the pointer's entry
    // into the item it lands on: an open combo box list then closes without taking the item.
    if (devices.motionSent) settleFrame(devices);
    realizeModifiers(devices, devices.wanted);
    // The press waits for its release. Mutter moves the pointer into a popup the press opened (a GTK 3
    // combo box's list, laid with its chosen item under the pointer) while the button is down, and GTK
    // closes the list on a release that comes there; a press and release in one frame reach the client
    // before the popup exists, as on other compositors.
    devices.heldPress = code;
    devices.heldPressModifiers = devices.wanted;
    devices.heldPressDue = std::chrono::steady_clock::now() + kPressWait;
    return;
  }
  realizeModifiers(devices, devices.wanted);
  notify(devices, "NotifyPointerButton", "ib", static_cast<std::int32_t>(code), static_cast<int>(down));
}

void mutterAxisSteps(MutterDevices& devices, std::uint32_t axis, std::int32_t steps) {
  flushText(devices);
  sendHeldPress(devices);
  realizeModifiers(devices, devices.wanted);
  // One call per step: a toolkit scrolls one step per discrete event.
  const std::int32_t sign = steps < 0 ? -1 : 1;
  for (std::int32_t i = 0; i < std::abs(steps); ++i) notify(devices, "NotifyPointerAxisDiscrete", "ui", axis, sign);
}

bool mutterSettle(MutterDevices& devices) {
  flushText(devices);
  // A held press keeps the modifiers it was pressed with.
  if (devices.heldPress && devices.wanted != devices.heldPressModifiers) sendHeldPress(devices);
  realizeModifiers(devices, devices.wanted);
  awaitAnswers(devices);
  const bool whole = !devices.failed && !devices.textLost;
  devices.textLost = false;
  return whole;
}

std::optional<std::chrono::steady_clock::time_point> mutterPressDue(const MutterDevices& devices) {
  if (!devices.heldPress) return std::nullopt;
  return devices.heldPressDue;
}

void mutterSendDuePress(MutterDevices& devices) {
  if (!devices.heldPress || std::chrono::steady_clock::now() < devices.heldPressDue) return;
  sendHeldPress(devices);
  awaitAnswers(devices);
}

void mutterWarmUp(MutterDevices& devices) {
  // The pointer goes to the monitor's bottom right corner, where a desktop has nothing to hover (the top left
  // one opens GNOME's overview); Shift alone does nothing in apps.
  notify(devices, "NotifyPointerMotionAbsolute", "sdd", devices.stream.c_str(), std::max(0.0, devices.area.width - 1),
         std::max(0.0, devices.area.height - 1));
  pressLayoutKey(devices, KEY_LEFTSHIFT, true);
  pressLayoutKey(devices, KEY_LEFTSHIFT, false);
}

}  // namespace platform::wayland::hub
