// A hostile owner of the X CLIPBOARD selection for the clipboard tests. It takes the selection, prints
// "ready", then answers every conversion the way its mode says until it is killed:
//
//   --incr-forever        text through an INCR transfer whose 1 MiB chunks never end
//   --incr-trickle        text through an INCR transfer that sends one byte every 0.9 s, never ending
//   --targets N           a TARGETS list of N atoms alternating TARGETS and UTF8_STRING (2 distinct),
//                         and the text "hello" as UTF8_STRING
//
// In every mode TARGETS is answered at once; other targets are refused.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { incrForever, incrTrickle, manyTargets };

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

void notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property) {
  xcb_selection_notify_event_t note{};
  note.response_type = XCB_SELECTION_NOTIFY;
  note.time = request.time;
  note.requestor = request.requestor;
  note.selection = request.selection;
  note.target = request.target;
  note.property = property;
  xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
}

// The one INCR transfer in progress: the requestor's window and property, and when the next chunk is due.
struct Incr {
  xcb_window_t window = XCB_WINDOW_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  bool chunkWanted = false;
  Clock::time_point due{};
};

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::incrForever;
  std::size_t targetCount = 0;
  if (argc == 2 && !std::strcmp(argv[1], "--incr-forever")) {
    mode = Mode::incrForever;
  } else if (argc == 2 && !std::strcmp(argv[1], "--incr-trickle")) {
    mode = Mode::incrTrickle;
  } else if (argc == 3 && !std::strcmp(argv[1], "--targets")) {
    mode = Mode::manyTargets;
    targetCount = std::strtoul(argv[2], nullptr, 10);
  } else {
    std::fprintf(stderr, "usage: xclipowner --incr-forever | --incr-trickle | --targets N\n");
    return 2;
  }

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "xclipowner: cannot open display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
  const xcb_atom_t targets = intern(c, "TARGETS");
  const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
  const xcb_atom_t incrType = intern(c, "INCR");

  xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  if (!owner || owner->owner != window) {
    std::fprintf(stderr, "xclipowner: cannot own the clipboard\n");
    return 1;
  }
  std::free(owner);
  std::puts("ready");
  std::fflush(stdout);

  std::vector<xcb_atom_t> targetList{targets, utf8};
  if (mode == Mode::manyTargets) {
    targetList.resize(targetCount);
    for (std::size_t i = 0; i < targetCount; ++i) targetList[i] = i % 2 ? utf8 : targets;
  }
  const std::string chunk(mode == Mode::incrForever ? 1 << 20 : 1, 'x');
  const auto pause = mode == Mode::incrForever ? Clock::duration::zero() : std::chrono::milliseconds(900);
  Incr incr;

  for (;;) {
    if (incr.chunkWanted && Clock::now() >= incr.due) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, incr.window, incr.property, utf8, 8,
                          static_cast<std::uint32_t>(chunk.size()), chunk.data());
      incr.chunkWanted = false;
      xcb_flush(c);
    }
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) {
      if (xcb_connection_has_error(c)) return 1;
      int waitMs = -1;  // nothing due: wait for the next event
      if (incr.chunkWanted)
        waitMs = std::max(
            0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(incr.due - Clock::now()).count()));
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&p, 1, waitMs);
      continue;
    }
    const int type = event->response_type & 0x7f;
    if (type == 0) {
      // An error: the requestor is gone (its window destroyed), so its transfer ends here.
      incr = Incr{};
    } else if (type == XCB_SELECTION_REQUEST) {
      const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
      const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
      if (request.target == targets) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targetList.size()), targetList.data());
        notify(c, request, property);
      } else if (request.target == utf8 && mode == Mode::manyTargets) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8, 8, 5, "hello");
        notify(c, request, property);
      } else if (request.target == utf8) {
        // INCR: announce, then send a chunk each time the requestor deletes the property.
        const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &eventMask);
        const std::uint32_t lowerBound = 1 << 20;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incrType, 32, 1, &lowerBound);
        notify(c, request, property);
        incr = Incr{request.requestor, property, false, {}};
      } else {
        notify(c, request, XCB_ATOM_NONE);
      }
      xcb_flush(c);
    } else if (type == XCB_PROPERTY_NOTIFY) {
      const auto& change = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (change.window == incr.window && change.atom == incr.property && change.state == XCB_PROPERTY_DELETE) {
        incr.chunkWanted = true;
        incr.due = Clock::now() + pause;
      }
    }
    std::free(event);
  }
}
