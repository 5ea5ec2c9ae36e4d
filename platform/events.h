// Event posting service: synthetic mouse, wheel and keyboard events posted as hardware input.
// Events are plain records; only source creation, event creation and posting reach the backend.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/key_codes.h"

namespace platform {

inline constexpr std::uint32_t kEventSourceStateHIDSystemState = 1;

inline constexpr std::uint32_t kEventLeftMouseDown = 1;
inline constexpr std::uint32_t kEventLeftMouseUp = 2;
inline constexpr std::uint32_t kEventRightMouseDown = 3;
inline constexpr std::uint32_t kEventRightMouseUp = 4;
inline constexpr std::uint32_t kEventMouseMoved = 5;
inline constexpr std::uint32_t kEventLeftMouseDragged = 6;
inline constexpr std::uint32_t kEventRightMouseDragged = 7;
// Buttons past the second one (middle, back, forward) go down, up and drag through the "other" types, with
// the button number saying which.
inline constexpr std::uint32_t kEventOtherMouseDown = 25;
inline constexpr std::uint32_t kEventOtherMouseUp = 26;
inline constexpr std::uint32_t kEventOtherMouseDragged = 27;

inline constexpr std::uint32_t kMouseButtonLeft = 0;
inline constexpr std::uint32_t kMouseButtonRight = 1;
inline constexpr std::uint32_t kMouseButtonCenter = 2;
inline constexpr std::uint32_t kMouseButtonBack = 3;  // the side buttons, by the usual convention
inline constexpr std::uint32_t kMouseButtonForward = 4;

inline constexpr std::uint32_t kScrollEventUnitPixel = 0;
inline constexpr std::uint32_t kScrollEventUnitLine = 1;

inline constexpr std::uint64_t kEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kEventFlagMaskCommand = 0x100000;
inline constexpr std::uint64_t kEventFlagMaskSecondaryFn = 0x800000;

// A modifier: the flag mask it sets, the key pressed for that flag, and the other key that also sets it.
struct ModifierKey {
  std::uint64_t flagMask;
  std::uint16_t leftKey;
  std::uint16_t rightKey;
};

// The modifiers in the order their keys are pressed for an event's flags. fn has one key.
inline constexpr ModifierKey kModifierKeys[] = {
    {kEventFlagMaskCommand, kKeyCommand, kKeyRightCommand},
    {kEventFlagMaskShift, kKeyShift, kKeyRightShift},
    {kEventFlagMaskAlternate, kKeyAlt, kKeyRightAlt},
    {kEventFlagMaskControl, kKeyControl, kKeyRightControl},
    {kEventFlagMaskSecondaryFn, kKeyFn, kKeyFn},
};

inline constexpr std::uint32_t kMouseEventClickState = 1;
inline constexpr std::uint32_t kHIDEventTap = 0;

struct EventSourceData;
struct EventSourceDeleter {
  void operator()(EventSourceData* source) const;
};
// Null when creation failed.
using EventSource = std::unique_ptr<EventSourceData, EventSourceDeleter>;

EventSource eventSourceCreate(std::uint32_t stateId);

enum class EventKind { mouse, keyboard, scrollWheel };

struct Event {
  EventKind kind = EventKind::mouse;
  // mouse
  std::uint32_t type = 0;
  Point location;
  std::uint32_t button = 0;
  std::optional<std::int64_t> clickState;  // absent until set
  // A press the backend leaves down when the process ends (mouse-down): the Linux backends otherwise let go
  // of every key and button a process pressed as it ends. A later release of the button, by any process,
  // lets it go.
  bool keepPressed = false;
  // every kind
  std::optional<std::uint64_t> flags;  // absent until set
  // keyboard
  std::uint16_t keyCode = 0;
  bool keyDown = false;
  std::optional<std::u16string> text;  // the characters the event types, when attached
  // scroll wheel
  std::uint32_t scrollUnit = 0;
  std::uint32_t wheelCount = 0;
  std::array<std::int32_t, 3> wheels{0, 0, 0};
};

// The records the creation calls below give, for the backends that make them.
inline Event mouseEventRecord(std::uint32_t type, Point location, std::uint32_t button) {
  Event event;
  event.kind = EventKind::mouse;
  event.type = type;
  event.location = location;
  event.button = button;
  return event;
}
inline Event keyboardEventRecord(std::uint16_t virtualKey, bool keyDown) {
  Event event;
  event.kind = EventKind::keyboard;
  event.keyCode = virtualKey;
  event.keyDown = keyDown;
  return event;
}
inline Event scrollWheelEventRecord(std::uint32_t unit, std::uint32_t wheelCount, std::int32_t wheel1,
                                    std::int32_t wheel2, std::int32_t wheel3) {
  Event event;
  event.kind = EventKind::scrollWheel;
  event.scrollUnit = unit;
  event.wheelCount = wheelCount;
  event.wheels = {wheel1, wheel2, wheel3};
  return event;
}

// Each gives nothing when the event cannot be created. The source may be null. A keyboard event's key is one
// of the virtual key codes of key_codes.h.
std::optional<Event> eventCreateMouseEvent(const EventSourceData* source, std::uint32_t type, Point location,
                                           std::uint32_t button);
std::optional<Event> eventCreateKeyboardEvent(const EventSourceData* source, std::uint16_t virtualKey, bool keyDown);
std::optional<Event> eventCreateScrollWheelEvent2(const EventSourceData* source, std::uint32_t unit,
                                                  std::uint32_t wheelCount, std::int32_t wheel1, std::int32_t wheel2,
                                                  std::int32_t wheel3);

inline void eventKeyboardSetUnicodeString(Event& event, std::u16string_view units) {
  event.text = std::u16string(units);
}
inline void eventSetFlags(Event& event, std::uint64_t flags) { event.flags = flags; }
inline void eventSetKeepPressed(Event& event) { event.keepPressed = true; }
inline void eventSetIntegerValueField(Event& event, std::uint32_t field, std::int64_t value) {
  if (field == kMouseEventClickState) event.clickState = value;
}

// An event of no type at the pointer's current location, in global display points, as a fresh event carries
// it; nothing when the location cannot be read.
std::optional<Event> eventCreate(const EventSourceData* source);

// Whether the mouse button is down now, whoever pressed it (this process, an earlier one, a real mouse, as
// far as the backend can tell). Buttons left, right and center.
bool eventSourceButtonState(std::uint32_t stateId, std::uint32_t button);

// Delivers the event into the input stream. False when the backend could not deliver it whole (on Linux: text
// or a key that needs a spare keycode, when none can be had in time); the caller may report that.
bool eventPost(std::uint32_t tap, const Event& event);

// While deferred, posted events may wait in the process's own output buffer, in order, so that a caller
// with more input already waiting sends a batch at once. Ending the deferral sends what waits; a caller
// ends it before it blocks.
void eventSetDeliveryDeferred(bool deferred);

}  // namespace platform
