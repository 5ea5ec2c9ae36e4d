// Giving back the globals bound by version: a seat or an output bound at a version that has `release`
// is released (the compositor then frees its side), an older one only destroyed on ours.
#pragma once

#include <wayland-client.h>

namespace platform::wayland {

inline void releaseSeat(wl_seat* seat) {
  if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(seat);
  else
    wl_seat_destroy(seat);
}

inline void releaseOutput(wl_output* output) {
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
    wl_output_release(output);
  else
    wl_output_destroy(output);
}

}  // namespace platform::wayland
