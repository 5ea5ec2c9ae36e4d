// Handles of sd-bus objects, each released on every path: the clients of the accessibility bus, of our
// GNOME Shell extension, of Mutter's remote desktop and of KWin's screenshot service all hold them.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace platform::sdbus {

struct BusUnref {
  // Flushed first, so that a call sent without waiting for its answer still leaves.
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd_bus_error freed on every path.
struct Error {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { sd_bus_error_free(&error); }
  std::string text() const { return error.message ? error.message : error.name ? error.name : "no answer"; }
};

}  // namespace platform::sdbus
