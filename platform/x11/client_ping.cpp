#include "platform/x11/client_ping.h"

#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/x11/x_connection.h"

namespace platform::x11 {
namespace {

bool takesPings(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping) {
  xcb_icccm_get_wm_protocols_reply_t r{};
  if (!xcb_icccm_get_wm_protocols_reply(conn, xcb_icccm_get_wm_protocols(conn, window, protocols), &r, nullptr))
    return false;
  const bool found = std::find(r.atoms, r.atoms + r.atoms_len, ping) != r.atoms + r.atoms_len;
  xcb_icccm_get_wm_protocols_reply_wipe(&r);
  return found;
}

// The focused window, or its nearest ancestor, that takes pings.
xcb_window_t pingTarget(xcb_connection_t* conn, xcb_atom_t protocols, xcb_atom_t ping) {
  auto focus = reply(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  if (!focus) return XCB_WINDOW_NONE;
  xcb_window_t window = focus->focus;
  for (int depth = 0; depth < 32; ++depth) {
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root()) break;
    if (takesPings(conn, window, protocols, ping)) return window;
    auto tree = reply(xcb_query_tree_reply(conn, xcb_query_tree(conn, window), nullptr));
    if (!tree) break;
    window = tree->parent;
  }
  return XCB_WINDOW_NONE;
}

// Answers to pings are sent to the root window's substructure listeners: we listen there while this
// lives, then put our own mask back and drop what the listening brought in, so that a long-running
// process does not pile up root events.
struct RootListening {
  xcb_connection_t* conn;
  std::uint32_t previous = 0;
  bool changed = false;

  explicit RootListening(xcb_connection_t* c) : conn(c) {
    auto attributes = reply(xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, root()), nullptr));
    if (!attributes) return;
    previous = attributes->your_event_mask;
    const std::uint32_t mask = previous | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, root(), XCB_CW_EVENT_MASK, &mask);
    changed = true;
  }
  RootListening(const RootListening&) = delete;
  RootListening& operator=(const RootListening&) = delete;
  ~RootListening() {
    if (!changed) return;
    xcb_change_window_attributes(conn, root(), XCB_CW_EVENT_MASK, &previous);
    // After this round trip no more events of the listening can arrive.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) std::free(event);
  }
};

}  // namespace

PingAnswer pingFocusedClient(std::chrono::milliseconds timeout) {
  xcb_connection_t* conn = connection();
  if (!conn || xcb_connection_has_error(conn)) return PingAnswer::noTaker;
  const xcb_atom_t protocols = atom("WM_PROTOCOLS");
  const xcb_atom_t ping = atom("_NET_WM_PING");
  if (protocols == XCB_ATOM_NONE || ping == XCB_ATOM_NONE) return PingAnswer::noTaker;
  const xcb_window_t target = pingTarget(conn, protocols, ping);
  if (target == XCB_WINDOW_NONE) return PingAnswer::noTaker;

  RootListening listening(conn);
  if (!listening.changed) return PingAnswer::noTaker;
  // Tells our answer from pings the window manager may have out at the same time.
  static std::uint32_t nextStamp = 0x70696e00;
  const std::uint32_t stamp = ++nextStamp;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = target;
  message.type = protocols;
  message.data.data32[0] = ping;
  message.data.data32[1] = stamp;
  message.data.data32[2] = target;
  xcb_send_event(conn, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  const bool answered = waitForEvent(std::chrono::steady_clock::now() + timeout, [&](const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
    return answer->type == protocols && answer->data.data32[0] == ping && answer->data.data32[1] == stamp;
  });
  return answered ? PingAnswer::answered : PingAnswer::timedOut;
}

}  // namespace platform::x11
