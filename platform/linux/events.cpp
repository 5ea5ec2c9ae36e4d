// Event posting on the session's display server. The records are the same everywhere; only the
// posting differs (XTEST on X11, the input hub's virtual devices on Wayland).
#include "platform/events.h"

#include "platform/linux/session.h"
#include "platform/wayland/backend.h"
#include "platform/x11/backend.h"

namespace platform {

struct EventSourceData {
  std::uint32_t stateId = 0;
};

void EventSourceDeleter::operator()(EventSourceData* source) const { delete source; }

namespace {

bool onWayland() { return desktop::displayServer() == desktop::DisplayServer::wayland; }

// Events can be made once the display server is reachable; whether they can be posted is the source's
// question.
bool canMakeEvents() { return onWayland() || x11::inputConnected(); }

}  // namespace

EventSource eventSourceCreate(std::uint32_t stateId) {
  if (!(onWayland() ? wayland::inputUsable() : x11::inputUsable())) return nullptr;
  return EventSource(new EventSourceData{stateId});
}

std::optional<Event> eventCreateMouseEvent(const EventSourceData*, std::uint32_t type, Point location,
                                           std::uint32_t button) {
  if (!canMakeEvents()) return std::nullopt;
  return mouseEventRecord(type, location, button);
}

std::optional<Event> eventCreateKeyboardEvent(const EventSourceData*, std::uint16_t virtualKey, bool keyDown) {
  if (!canMakeEvents()) return std::nullopt;
  return keyboardEventRecord(virtualKey, keyDown);
}

std::optional<Event> eventCreateScrollWheelEvent2(const EventSourceData*, std::uint32_t unit, std::uint32_t wheelCount,
                                                  std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) {
  if (!canMakeEvents()) return std::nullopt;
  return scrollWheelEventRecord(unit, wheelCount, wheel1, wheel2, wheel3);
}

std::optional<Event> eventCreate(const EventSourceData*) {
  std::optional<Point> location = onWayland() ? wayland::pointerLocation() : x11::pointerLocation();
  if (!location) return std::nullopt;
  return mouseEventRecord(0, *location, 0);
}

bool eventSourceButtonState(std::uint32_t, std::uint32_t button) {
  return onWayland() ? wayland::buttonDown(button) : x11::buttonDown(button);
}

bool eventPost(std::uint32_t, const Event& event) {
  return onWayland() ? wayland::postEvent(event) : x11::postEvent(event);
}

void eventSetDeliveryDeferred(bool deferred) {
  if (onWayland())
    wayland::setDeliveryDeferred(deferred);
  else
    x11::setDeliveryDeferred(deferred);
}

}  // namespace platform
