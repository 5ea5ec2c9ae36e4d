// The process's one X connection, opened on first use and closed at exit.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>

namespace platform::x11 {

// Null when no X display can be opened.
xcb_connection_t* connection();
xcb_screen_t* screen();
xcb_window_t root();
// EWMH atoms and helpers; null when there is no connection.
xcb_ewmh_connection_t* ewmh();
// Interns an atom once (XCB_ATOM_NONE when it cannot).
xcb_atom_t atom(std::string_view name);
// Sends the intern request without waiting, so that several atoms cost one round trip; atom() collects it.
void prefetchAtom(std::string_view name);

// Waits for an event that `accept` takes, up to the deadline; the events it does not take are dropped.
// False when the deadline passed or the connection broke.
bool waitForEvent(std::chrono::steady_clock::time_point deadline,
                  const std::function<bool(const xcb_generic_event_t*)>& accept);

// Owns one reply (or error) that XCB allocated with malloc.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
  return Reply<T>(raw, &std::free);
}

}  // namespace platform::x11
