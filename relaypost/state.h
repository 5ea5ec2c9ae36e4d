// relaypost's loop state: what carries from one line to the next, made once by startUp (see relay.h) and
// passed to every handler.
#pragma once

#include "platform/events.h"

namespace relaypost {

struct RelayState {
  // The one event source; null when it could not be created, and events are then made without one.
  platform::EventSource eventSource;
  // The pressed state of the remote buttons; changed only by presses and releases that were posted.
  bool leftButtonDown = false;
  bool rightButtonDown = false;
};

}  // namespace relaypost
