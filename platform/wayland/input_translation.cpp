#include "platform/wayland/input_translation.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>

#include "common/unicode.h"
#include "platform/linux/keysyms.h"
#include "platform/wayland/keymap_text.h"

namespace platform::wayland {
namespace {

// The evdev button a mouse event type presses or releases; 0 for moves and drags, which press none.
struct MouseButtonAction {
  std::uint32_t type;
  std::uint32_t button;
  bool press;
};

constexpr MouseButtonAction kMouseButtonActions[] = {
    {kEventLeftMouseDown, BTN_LEFT, true},
    {kEventLeftMouseUp, BTN_LEFT, false},
    {kEventRightMouseDown, BTN_RIGHT, true},
    {kEventRightMouseUp, BTN_RIGHT, false},
    {kEventMouseMoved, 0, false},
    {kEventLeftMouseDragged, 0, false},
    {kEventRightMouseDragged, 0, false},
    {kEventOtherMouseDown, 0, true},
    {kEventOtherMouseUp, 0, false},
    {kEventOtherMouseDragged, 0, false},
};

// The modifier flag masks and the modifiers they name; fn has no modifier here.
constexpr std::pair<std::uint64_t, std::uint32_t> kFlagModifiers[] = {
    {kEventFlagMaskShift, kShiftMask},
    {kEventFlagMaskControl, kControlMask},
    {kEventFlagMaskAlternate, kAltMask},
    {kEventFlagMaskCommand, kSuperMask},
};

void appendKey(InputState& state, const Event& event, Outgoing& out) {
  std::vector<hub::Op>& ops = out.batch.ops;
  const std::uint16_t virtualKey = event.keyCode;
  state.textEndedWithReturn = false;
  if (virtualKey == kKeyFn) {
    // Fn lives in the keyboard's firmware: nothing to post, but it counts as held for later events' flags.
    if (event.keyDown)
      state.heldKeys.insert(virtualKey);
    else
      state.heldKeys.erase(virtualKey);
    return;
  }
  const std::optional<std::uint32_t> evdev = evdevKeyCode(virtualKey);
  if (!evdev) return;  // not a key this keyboard has
  const std::uint32_t flags = flagsMask(event.flags.value_or(0));
  if (event.keyDown) {
    // A modifier key goes down before its own modifier is on, as on a real keyboard.
    ops.push_back(hub::modifiersOp(heldMask(state) | (flags & ~heldModifierMask(virtualKey))));
    ops.push_back(hub::keyOp(*evdev, true));
    state.heldKeys.insert(virtualKey);
  } else {
    ops.push_back(hub::modifiersOp(heldMask(state) | flags));
    ops.push_back(hub::keyOp(*evdev, false));
    state.heldKeys.erase(virtualKey);
  }
  ops.push_back(hub::modifiersOp(heldMask(state)));
}

// The evdev button of a button past the second, for the "other" types; 0 for a number without one.
std::uint32_t otherButton(std::uint32_t button) {
  switch (button) {
    case kMouseButtonCenter:
      return BTN_MIDDLE;
    case kMouseButtonBack:
      return BTN_SIDE;
    case kMouseButtonForward:
      return BTN_EXTRA;
    default:
      return 0;
  }
}

void appendMouse(InputState& state, const Event& event, Outgoing& out) {
  const auto action = std::find_if(std::begin(kMouseButtonActions), std::end(kMouseButtonActions),
                                   [&](const MouseButtonAction& a) { return a.type == event.type; });
  if (action == std::end(kMouseButtonActions)) return;
  std::uint32_t button = action->button;
  if (event.type == kEventOtherMouseDown || event.type == kEventOtherMouseUp) {
    button = otherButton(event.button);
    if (!button) return;
  }
  std::vector<hub::Op>& ops = out.batch.ops;
  ops.push_back(hub::modifiersOp(heldMask(state) | flagsMask(event.flags.value_or(0))));
  // A button event happens where the pointer is, so the pointer goes to the event's point first.
  ops.push_back(hub::motionOp(event.location.x, event.location.y));
  if (button && action->press && event.keepPressed) {
    // The hub holds it for the session: nothing of ours to let go at exit.
    ops.push_back(hub::keptButtonOp(button));
  } else if (button) {
    ops.push_back(hub::buttonOp(button, action->press));
    if (action->press)
      state.heldButtons.insert(button);
    else
      state.heldButtons.erase(button);
  }
  ops.push_back(hub::modifiersOp(heldMask(state)));
}

void appendScroll(InputState& state, const Event& event, Outgoing& out) {
  std::vector<hub::Op>& ops = out.batch.ops;
  ops.push_back(hub::modifiersOp(heldMask(state) | flagsMask(event.flags.value_or(0))));
  // A positive first wheel scrolls up and a positive second wheel left: the negative directions of the
  // vertical and horizontal axes. A third wheel has no axis.
  const std::size_t axes = std::min<std::size_t>(2, event.wheelCount);
  for (std::size_t axis = 0; axis < axes; ++axis) {
    std::int64_t clicks = event.wheels[axis];
    if (event.scrollUnit == kScrollEventUnitPixel) {
      state.pixelRest[axis] += clicks;
      clicks = state.pixelRest[axis] / kPixelsPerWheelClick;
      state.pixelRest[axis] -= clicks * kPixelsPerWheelClick;
    }
    clicks = std::clamp(clicks, -kMaxClicksPerEvent, kMaxClicksPerEvent);
    if (clicks) ops.push_back(hub::axisOp(static_cast<std::uint32_t>(axis), static_cast<std::int32_t>(-clicks)));
  }
  ops.push_back(hub::modifiersOp(heldMask(state)));
}

void appendText(InputState& state, const Event& event, Outgoing& out) {
  // The characters replace the key; the key-up that carries them types nothing.
  if (!event.keyDown) return;
  const std::vector<char32_t> codePoints = text::codePointsOfChunk(*event.text, state.pendingHighSurrogate);
  if (codePoints.empty()) return;
  // A carriage return and the line feed after it are one line end, also when a chunk ends between them.
  const bool followsReturn = state.textEndedWithReturn;
  state.textEndedWithReturn = codePoints.back() == U'\r';
  std::vector<std::uint32_t> keysyms;
  for (std::size_t i = 0; i < codePoints.size(); ++i) {
    if (i == 0 && followsReturn && codePoints[i] == U'\n') continue;
    if (codePoints[i] == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n') continue;
    if (std::uint32_t keysym = codePointKeysym(codePoints[i]); keysym != kNoSymbol) keysyms.push_back(keysym);
  }
  if (keysyms.empty()) return;
  const std::uint32_t base = heldMask(state) | flagsMask(event.flags.value_or(0));
  std::vector<hub::Op>& ops = out.batch.ops;
  for (const TextSegment& segment : planText(keysyms, base & kShiftMask)) {
    if (!segment.extras.empty()) {
      ops.push_back(hub::keymapOp(static_cast<std::uint32_t>(out.keymaps.size())));
      out.keymaps.push_back(keymapText(segment.extras));
    }
    for (const Stroke& stroke : segment.strokes) {
      // Exact: Caps Lock and whatever other programs hold stay out of the text.
      ops.push_back(hub::modifiersOp(base | (stroke.shift ? kShiftMask : 0), true));
      ops.push_back(hub::keyOp(stroke.evdev, true));
      ops.push_back(hub::keyOp(stroke.evdev, false));
    }
  }
  ops.push_back(hub::modifiersOp(heldMask(state)));
}

}  // namespace

std::uint32_t heldMask(const InputState& state) {
  std::uint32_t mask = 0;
  for (std::uint16_t key : state.heldKeys) mask |= heldModifierMask(key);
  return mask;
}

std::uint32_t flagsMask(std::uint64_t flags) {
  std::uint32_t mask = 0;
  for (const auto& [flag, modifier] : kFlagModifiers) {
    if (flags & flag) mask |= modifier;
  }
  return mask;
}

void appendEvent(InputState& state, const Event& event, Outgoing& out) {
  switch (event.kind) {
    case EventKind::mouse:
      appendMouse(state, event, out);
      break;
    case EventKind::keyboard:
      if (event.text)
        appendText(state, event, out);
      else
        appendKey(state, event, out);
      break;
    case EventKind::scrollWheel:
      appendScroll(state, event, out);
      break;
  }
  out.batch.restingMask = heldMask(state);
}

}  // namespace platform::wayland
