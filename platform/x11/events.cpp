// Event posting over XTEST. Points are root-window pixels (one per point). Modifier flags are honoured by
// holding the modifier keys they name while the event is delivered; text goes through typing.h.
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/x11/backend.h"
#include "platform/x11/input_state.h"
#include "platform/x11/keymap.h"
#include "platform/x11/typing.h"
#include "platform/x11/x_connection.h"

namespace platform::x11 {
namespace {

// A wheel value can be any 32-bit count; more clicks than this in one event is never a real gesture.
constexpr std::int64_t kMaxClicksPerEvent = 100;
// Wheel clicks per pixel-unit scroll distance: one click per this many pixels, remainder kept per axis.
constexpr std::int64_t kPixelsPerWheelClick = 50;

// The X button a mouse event type presses or releases; button 0 for moves and drags, which press none.
struct MouseButtonAction {
  std::uint32_t type;
  std::uint8_t button;
  bool press;
};

constexpr MouseButtonAction kMouseButtonActions[] = {
    {kEventLeftMouseDown, 1, true},      {kEventLeftMouseUp, 1, false},   {kEventRightMouseDown, 3, true},
    {kEventRightMouseUp, 3, false},      {kEventMouseMoved, 0, false},    {kEventLeftMouseDragged, 0, false},
    {kEventRightMouseDragged, 0, false}, {kEventOtherMouseDown, 0, true}, {kEventOtherMouseUp, 0, false},
    {kEventOtherMouseDragged, 0, false},
};

// The X button of a button past the second, for the "other" types: the middle one is 2, and the side buttons
// are 8 (back) and 9 (forward), as the X drivers number them and toolkits read them. 0 for any other number.
std::uint8_t otherButton(std::uint32_t button) {
  switch (button) {
    case kMouseButtonCenter:
      return 2;
    case kMouseButtonBack:
      return 8;
    case kMouseButtonForward:
      return 9;
    default:
      return 0;
  }
}

// Nothing for a type this backend does not post.
const MouseButtonAction* mouseButtonAction(std::uint32_t type) {
  for (const MouseButtonAction& action : kMouseButtonActions) {
    if (action.type == type) return &action;
  }
  return nullptr;
}

// An event record as XTEST posts it.
struct XtestInput {
  EventKind kind = EventKind::mouse;
  std::uint64_t flags = 0;  // the modifiers held while it is delivered
  // mouse: where the pointer goes, and the X button pressed or released there (0: none)
  Point location;
  std::uint8_t button = 0;
  bool press = false;
  bool keepPressed = false;  // a press left down when the process ends (mouse-down)
  // keyboard
  std::uint16_t virtualKey = 0;
  bool keyDown = false;
  const std::u16string* text = nullptr;
  // scroll wheel: the vertical axis first, then the horizontal one
  bool pixelUnits = false;
  std::size_t axes = 0;
  std::array<std::int64_t, 2> wheels{0, 0};
};

// The one translation of the event record into what XTEST can post. The record is the same for every
// backend and carries fields X has no use for; they are dropped here and nowhere else:
// - the tap and the event source: X has one input stream, and a source holds no state of its own;
// - a mouse event's button: its type already says which button goes down or up (left: X button 1, right:
//   3), and moves and drags press none; only the "other" types read it (middle 2, back 8, forward 9);
// - a mouse event's click state: X clients tell double clicks by timing themselves, and deskhand's double
//   click already has that timing;
// - flag bits other than the five modifier masks;
// - the third wheel: X has two scroll axes (buttons 4 and 5, 6 and 7).
// Nothing for a mouse event of a type this backend does not post.
std::optional<XtestInput> xtestInput(const Event& event) {
  XtestInput input;
  input.kind = event.kind;
  input.flags = event.flags.value_or(0);
  switch (event.kind) {
    case EventKind::mouse:
      input.location = event.location;
      if (const MouseButtonAction* action = mouseButtonAction(event.type)) {
        input.button = action->button;
        input.press = action->press;
        input.keepPressed = event.keepPressed;
        if (event.type == kEventOtherMouseDown || event.type == kEventOtherMouseUp) {
          input.button = otherButton(event.button);
          if (!input.button) return std::nullopt;
        }
        break;
      }
      return std::nullopt;
    case EventKind::keyboard:
      input.virtualKey = event.keyCode;
      input.keyDown = event.keyDown;
      if (event.text) input.text = &*event.text;
      break;
    case EventKind::scrollWheel:
      input.pixelUnits = event.scrollUnit == kScrollEventUnitPixel;
      input.axes = std::min<std::size_t>(2, event.wheelCount);
      input.wheels = {event.wheels[0], event.wheels[1]};
      break;
  }
  return input;
}

std::int16_t toPixel(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  r = std::clamp(r, double(std::numeric_limits<std::int16_t>::min()), double(std::numeric_limits<std::int16_t>::max()));
  return static_cast<std::int16_t>(r);
}

void fakeMotion(InputState& s, Point p) {
  xcb_test_fake_input(s.conn, XCB_MOTION_NOTIFY, 0 /* absolute */, XCB_CURRENT_TIME, root(), toPixel(p.x), toPixel(p.y),
                      0);
  s.unsynced = true;
}

// True when Control and Alt are both down as a key arrives: held by our events, asked for by its flags, or
// down on the server through another process or a real keyboard.
bool controlAndAltDown(InputState& s, std::uint64_t flags) {
  auto ours = [&](std::uint64_t mask) { return (flags & mask) || modifierHeld(s, mask); };
  const bool control = ours(kEventFlagMaskControl);
  const bool alt = ours(kEventFlagMaskAlternate);
  if (control && alt) return true;
  auto pointer = reply(xcb_query_pointer_reply(s.conn, xcb_query_pointer(s.conn, root()), nullptr));
  if (!pointer) return false;
  return (control || (pointer->mask & XCB_MOD_MASK_CONTROL)) && (alt || (pointer->mask & XCB_MOD_MASK_1));
}

bool postKey(InputState& s, const XtestInput& input) {
  const std::uint64_t flags = input.flags;
  const std::uint16_t virtualKey = input.virtualKey;
  if (input.text) {
    // The characters replace the key; the key-up that carries them types nothing.
    return !input.keyDown || typeChunk(s, *input.text, flags);
  }
  s.textEndedWithReturn = false;
  if (virtualKey == kKeyFn) {
    // Fn lives in the keyboard's firmware on X: nothing to post, not even the modifiers its flags name,
    // but it counts as held for the flags of later events.
    if (input.keyDown)
      s.down[virtualKey] = 0;
    else
      s.down.erase(virtualKey);
    return true;
  }
  xcb_keycode_t keycode = 0;
  if (auto it = s.down.find(virtualKey); it != s.down.end()) {
    keycode = it->second;
  } else if (xcb_keysym_t sym = virtualKeyKeysym(virtualKey); sym != kNoSymbol) {
    std::optional<xcb_keycode_t> code = keycodeForKeysym(s, sym);
    // The server keeps Ctrl+Alt+F1 and the like for itself (virtual terminals, video modes) through the
    // levels of the key's own keycode: such a combination goes through a spare keycode with the plain
    // keysym alone, which no action is bound to.
    if (code && input.keyDown && keycodeHasServerAction(s.keymap, *code) && controlAndAltDown(s, flags)) code.reset();
    if (code) {
      keycode = *code;
    } else if (input.keyDown) {
      std::optional<xcb_keycode_t> borrowed = borrowForKey(s, sym);
      if (!borrowed) return false;
      keycode = *borrowed;
    }
  } else {
    return true;  // not a key this keyboard has
  }
  if (input.keyDown) {
    s.down[virtualKey] = keycode;  // a modifier counts as held for its own flags
    std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, flags, virtualKey);
    fakeKey(s, keycode, true);
    releaseModifiers(s, temp);
  } else {
    s.down.erase(virtualKey);
    std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, flags, virtualKey);
    fakeKey(s, keycode, false);
    releaseModifiers(s, temp);
    giveBackAfterKeyUp(s, keycode);
  }
  return true;
}

void postMouse(InputState& s, const XtestInput& input) {
  std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, input.flags, std::nullopt);
  // A button event happens where the pointer is, so the pointer goes to the event's point first.
  fakeMotion(s, input.location);
  // A kept press is not ours to let go at exit: it is not recorded among what this process holds.
  if (input.button) fakeButton(s, input.button, input.press, !input.keepPressed);
  releaseModifiers(s, temp);
}

void postScroll(InputState& s, const XtestInput& input) {
  std::vector<xcb_keycode_t> temp = pressMissingModifiers(s, input.flags, std::nullopt);
  // Positive values scroll up (first wheel) and left (second wheel): X buttons 4 and 6.
  constexpr std::array<std::array<std::uint8_t, 2>, 2> kButtons{{{4, 5}, {6, 7}}};
  for (std::size_t axis = 0; axis < input.axes; ++axis) {
    std::int64_t clicks = input.wheels[axis];
    if (input.pixelUnits) {
      s.pixelRest[axis] += clicks;
      clicks = s.pixelRest[axis] / kPixelsPerWheelClick;
      s.pixelRest[axis] -= clicks * kPixelsPerWheelClick;
    }
    std::uint8_t button = clicks > 0 ? kButtons[axis][0] : kButtons[axis][1];
    for (std::int64_t i = 0; i < std::min(std::abs(clicks), kMaxClicksPerEvent); ++i) {
      fakeButton(s, button, true);
      fakeButton(s, button, false);
    }
  }
  releaseModifiers(s, temp);
}

}  // namespace

bool inputUsable() { return usable(inputState()); }

bool inputExtensionPresent() {
  xcb_connection_t* conn = connection();
  if (!conn) return false;
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn, &xcb_test_id);
  return data && data->present;
}

bool inputConnected() { return inputState().conn != nullptr; }

std::optional<Point> pointerLocation() {
  xcb_connection_t* conn = connection();
  if (!conn) return std::nullopt;
  auto pointer = reply(xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root()), nullptr));
  if (!pointer) return std::nullopt;
  return Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
}

bool buttonDown(std::uint32_t button) {
  std::uint16_t mask = 0;
  switch (button) {
    case kMouseButtonLeft:
      mask = XCB_BUTTON_MASK_1;
      break;
    case kMouseButtonRight:
      mask = XCB_BUTTON_MASK_3;
      break;
    case kMouseButtonCenter:
      mask = XCB_BUTTON_MASK_2;
      break;
    default:
      return false;  // the core state covers buttons 1 to 5 only
  }
  xcb_connection_t* conn = connection();
  if (!conn) return false;
  auto pointer = reply(xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root()), nullptr));
  return pointer && (pointer->mask & mask);
}

bool postEvent(const Event& event) {
  InputState& s = inputState();
  std::lock_guard<std::mutex> lock(inputMutex);
  if (!usable(s)) return false;
  bool posted = true;
  if (std::optional<XtestInput> input = xtestInput(event)) {
    // Text reads the keymap itself, under the keymap lock.
    const bool keys = input->kind == EventKind::keyboard ? !input->text : namesModifier(input->flags);
    prepareToPost(s, keys);
    switch (input->kind) {
      case EventKind::mouse:
        postMouse(s, *input);
        break;
      case EventKind::keyboard:
        posted = postKey(s, *input);
        break;
      case EventKind::scrollWheel:
        postScroll(s, *input);
        break;
    }
  }
  if (!s.deliveryDeferred) flushOut(s);
  return posted;
}

void setDeliveryDeferred(bool deferred) {
  InputState& s = inputState();
  std::lock_guard<std::mutex> lock(inputMutex);
  s.deliveryDeferred = deferred;
  if (!deferred && s.conn) flushOut(s);
}

}  // namespace platform::x11
