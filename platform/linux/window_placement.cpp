#include "platform/linux/window_placement.h"

#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/x_connection.h"

namespace platform::x11 {

namespace {

// Extents and X geometry can differ by rounding in scaled toolkits.
constexpr double kSizeSlack = 1.5;
// Widest client-side decoration (shadow and border) a toolkit draws around its content.
constexpr double kMaxDecoration = 128;

bool near(double a, double b) { return std::fabs(a - b) <= kSizeSlack; }

struct Inset {
  double left = 0, top = 0;
};

struct Evidence {
  int score = 0;  // 0: no pairing
  bool sure = false;
  Inset inset;
};

Evidence evidenceFor(const TopLevelFacts& top, const ClientWindow& x) {
  Evidence e;
  e.score = 1;  // same process
  e.inset = {x.left, x.top};
  if (!top.name.empty() && top.name == x.title) {
    e.score += 4;
    e.sure = true;
  }
  if (top.width && top.height) {
    const double w = *top.width, h = *top.height;
    if (near(w, x.width - x.left - x.right) && near(h, x.height - x.top - x.bottom)) {
      e.score += 4;
      e.sure = true;
    } else if (near(w, x.width) && near(h, x.height)) {
      e.score += 4;
      e.sure = true;
      e.inset = {0, 0};  // the toolkit counts the decoration as part of its frame
    } else if (x.left + x.right + x.top + x.bottom == 0 && w <= x.width && h <= x.height &&
               x.width - w <= kMaxDecoration && x.height - h <= kMaxDecoration) {
      // A decoration the window does not announce (GTK 4 under a window manager without
      // _GTK_FRAME_EXTENTS draws a solid border): even on every side.
      e.score += 2;
      e.inset = {(x.width - w) / 2, (x.height - h) / 2};
    }
  }
  return e;
}

}  // namespace

std::vector<ClientWindow> clientWindowsOf(std::int32_t pid) {
  std::vector<ClientWindow> out;
  xcb_connection_t* conn = connection();
  xcb_ewmh_connection_t* e = ewmh();
  if (!conn || !e || pid <= 0) return out;
  xcb_ewmh_get_windows_reply_t clients;
  if (!xcb_ewmh_get_client_list_reply(e, xcb_ewmh_get_client_list(e, 0), &clients, nullptr)) return out;
  const xcb_atom_t frameAtom = atom("_GTK_FRAME_EXTENTS");
  for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
    ClientWindow facts;
    facts.window = clients.windows[i];
    std::uint32_t windowPid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, facts.window), &windowPid, nullptr) ||
        windowPid != static_cast<std::uint32_t>(pid))
      continue;
    auto attributes =
        reply(xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, facts.window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    auto geometry = reply(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, facts.window), nullptr));
    auto translated = reply(
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, facts.window, root(), 0, 0), nullptr));
    if (!geometry || !translated) continue;
    facts.x = translated->dst_x;
    facts.y = translated->dst_y;
    facts.width = geometry->width;
    facts.height = geometry->height;
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(e, xcb_ewmh_get_wm_name(e, facts.window), &name, nullptr)) {
      facts.title.assign(name.strings, name.strings_len);
      xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    if (frameAtom != XCB_ATOM_NONE) {
      auto frame = reply(xcb_get_property_reply(
          conn, xcb_get_property(conn, 0, facts.window, frameAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
      if (frame && frame->format == 32 && xcb_get_property_value_length(frame.get()) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(frame.get()));
        facts.left = v[0];
        facts.right = v[1];
        facts.top = v[2];
        facts.bottom = v[3];
      }
    }
    out.push_back(std::move(facts));
  }
  xcb_ewmh_get_windows_reply_wipe(&clients);
  return out;
}

xcb_window_t activeWindow() {
  xcb_ewmh_connection_t* e = ewmh();
  xcb_window_t active = XCB_NONE;
  if (!e || !xcb_ewmh_get_active_window_reply(e, xcb_ewmh_get_active_window(e, 0), &active, nullptr)) return XCB_NONE;
  return active;
}

bool requestActivation(xcb_window_t window) {
  xcb_connection_t* conn = connection();
  xcb_ewmh_connection_t* e = ewmh();
  if (!conn || !e) return false;
  // Source indication 2: a pager-like tool acting for the user, which window managers obey.
  xcb_ewmh_request_change_active_window(e, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
  xcb_flush(conn);
  return true;
}

std::vector<Placement> placeTopLevels(const std::vector<TopLevelFacts>& topLevels,
                                      const std::vector<ClientWindow>& windows, bool windowRelative) {
  std::vector<Placement> placements(topLevels.size());
  struct Pair {
    std::size_t top, window;
    Evidence evidence;
  };
  std::vector<Pair> pairs;
  for (std::size_t t = 0; t < topLevels.size(); ++t)
    for (std::size_t w = 0; w < windows.size(); ++w) pairs.push_back({t, w, evidenceFor(topLevels[t], windows[w])});
  // Strongest evidence first; ties keep the toolkit's and the window manager's order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.evidence.score > b.evidence.score; });
  std::vector<bool> topTaken(topLevels.size()), windowTaken(windows.size());
  for (const Pair& p : pairs) {
    if (topTaken[p.top] || windowTaken[p.window]) continue;
    topTaken[p.top] = windowTaken[p.window] = true;
    const TopLevelFacts& top = topLevels[p.top];
    const ClientWindow& x = windows[p.window];
    Placement& placement = placements[p.top];
    placement.window = x.window;
    placement.sureMatch = p.evidence.sure;
    if (windowRelative && top.x && top.y) {
      placement.offsetX = x.x + p.evidence.inset.left - *top.x;
      placement.offsetY = x.y + p.evidence.inset.top - *top.y;
    }
  }
  return placements;
}

}  // namespace platform::x11
