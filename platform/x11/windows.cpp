#include "platform/x11/windows.h"

#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/x11/x_connection.h"

namespace platform::x11 {
namespace {

xcb_window_t xWindow(desktop::WindowId window) { return static_cast<xcb_window_t>(window); }

std::string stringProperty(xcb_window_t window, xcb_atom_t property) {
  xcb_connection_t* conn = connection();
  if (!conn || property == XCB_ATOM_NONE) return {};
  auto r = reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  if (!r || r->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

}  // namespace

std::vector<desktop::WindowRef> listWindows(bool stacking) {
  std::vector<desktop::WindowRef> windows;
  xcb_ewmh_connection_t* e = ewmh();
  if (!e) return windows;
  xcb_ewmh_get_windows_reply_t list{};
  const bool ok =
      stacking ? xcb_ewmh_get_client_list_stacking_reply(e, xcb_ewmh_get_client_list_stacking(e, 0), &list, nullptr)
               : xcb_ewmh_get_client_list_reply(e, xcb_ewmh_get_client_list(e, 0), &list, nullptr);
  if (!ok) return windows;
  for (std::uint32_t i = 0; i < list.windows_len; ++i) windows.push_back({list.windows[i], windowPid(list.windows[i])});
  xcb_ewmh_get_windows_reply_wipe(&list);
  return windows;
}

std::int32_t windowPid(desktop::WindowId window) {
  xcb_ewmh_connection_t* e = ewmh();
  std::uint32_t pid = 0;
  if (!e || !xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, xWindow(window)), &pid, nullptr)) return 0;
  return pid > static_cast<std::uint32_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(pid);
}

std::vector<desktop::ClientWindow> windowsOf(std::int32_t pid) {
  std::vector<desktop::ClientWindow> out;
  xcb_connection_t* conn = connection();
  xcb_ewmh_connection_t* e = ewmh();
  if (!conn || !e || pid <= 0) return out;
  xcb_ewmh_get_windows_reply_t clients;
  if (!xcb_ewmh_get_client_list_reply(e, xcb_ewmh_get_client_list(e, 0), &clients, nullptr)) return out;
  const xcb_atom_t frameAtom = atom("_GTK_FRAME_EXTENTS");
  for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
    desktop::ClientWindow facts;
    const xcb_window_t window = clients.windows[i];
    facts.window = window;
    std::uint32_t windowPid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, window), &windowPid, nullptr) ||
        windowPid != static_cast<std::uint32_t>(pid))
      continue;
    auto attributes = reply(xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    auto geometry = reply(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr));
    auto translated =
        reply(xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, window, root(), 0, 0), nullptr));
    if (!geometry || !translated) continue;
    facts.x = translated->dst_x;
    facts.y = translated->dst_y;
    facts.width = geometry->width;
    facts.height = geometry->height;
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(e, xcb_ewmh_get_wm_name(e, window), &name, nullptr)) {
      facts.title.assign(name.strings, name.strings_len);
      xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    if (frameAtom != XCB_ATOM_NONE) {
      auto frame = reply(
          xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, frameAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
      if (frame && frame->format == 32 && xcb_get_property_value_length(frame.get()) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(frame.get()));
        facts.left = v[0];
        facts.right = v[1];
        facts.top = v[2];
        facts.bottom = v[3];
      }
    }
    xcb_ewmh_get_extents_reply_t frame;
    if (xcb_ewmh_get_frame_extents_reply(e, xcb_ewmh_get_frame_extents(e, window), &frame, nullptr)) {
      facts.frameLeft = frame.left;
      facts.frameRight = frame.right;
      facts.frameTop = frame.top;
      facts.frameBottom = frame.bottom;
    }
    out.push_back(std::move(facts));
  }
  xcb_ewmh_get_windows_reply_wipe(&clients);
  return out;
}

desktop::WindowId activeWindow() {
  xcb_ewmh_connection_t* e = ewmh();
  xcb_window_t active = XCB_NONE;
  if (!e || !xcb_ewmh_get_active_window_reply(e, xcb_ewmh_get_active_window(e, 0), &active, nullptr)) return XCB_NONE;
  return active;
}

bool windowHidden(desktop::WindowId window) {
  xcb_ewmh_connection_t* e = ewmh();
  if (!e) return false;
  xcb_ewmh_get_atoms_reply_t state{};
  if (!xcb_ewmh_get_wm_state_reply(e, xcb_ewmh_get_wm_state(e, xWindow(window)), &state, nullptr)) return false;
  const bool hidden =
      std::find(state.atoms, state.atoms + state.atoms_len, e->_NET_WM_STATE_HIDDEN) != state.atoms + state.atoms_len;
  xcb_ewmh_get_atoms_reply_wipe(&state);
  return hidden;
}

bool requestActivation(desktop::WindowId window, desktop::WindowId current) {
  xcb_connection_t* conn = connection();
  xcb_ewmh_connection_t* e = ewmh();
  if (!conn || !e) return false;
  xcb_ewmh_request_change_active_window(e, 0, xWindow(window), XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                        xWindow(current));
  xcb_flush(conn);
  return true;
}

desktop::WindowIdentity windowIdentity(desktop::WindowId window, std::int32_t pid) {
  desktop::WindowIdentity identity;
  identity.processName = desktop::processName(pid);
  xcb_connection_t* conn = connection();
  if (!conn) return identity;
  xcb_icccm_get_wm_class_reply_t wmClass{};
  if (xcb_icccm_get_wm_class_reply(conn, xcb_icccm_get_wm_class(conn, xWindow(window)), &wmClass, nullptr)) {
    if (wmClass.instance_name) identity.instance = wmClass.instance_name;
    if (wmClass.class_name) identity.windowClass = wmClass.class_name;
    xcb_icccm_get_wm_class_reply_wipe(&wmClass);
  }
  identity.applicationId = stringProperty(xWindow(window), atom("_GTK_APPLICATION_ID"));
  return identity;
}

}  // namespace platform::x11
