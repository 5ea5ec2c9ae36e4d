// An X client that keeps changing: a window that does not move under a window manager
// (override-redirect), filled with one of two colours that alternate every N ms, for the wait-still tests.
// Prints "ready" once the first fill is on screen, then runs until it is killed.
//
// Usage: xblinker [--geometry WxH+X+Y] [--every-ms N]   (default: 100x100+100+100, 100 ms)
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  unsigned width = 100, height = 100;
  int x = 100, y = 100, everyMs = 100;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--geometry") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%ux%u+%d+%d", &width, &height, &x, &y) != 4) return 2;
    } else if (!std::strcmp(argv[i], "--every-ms") && i + 1 < argc) {
      everyMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: xblinker [--geometry WxH+X+Y] [--every-ms N]\n");
      return 2;
    }
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0x202020, 1, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  xcb_map_window(c, window);
  xcb_flush(c);

  const std::uint32_t colours[] = {0xff4000, 0x0040ff};
  unsigned shown = 0;
  bool ready = false;
  auto fill = [&] {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colours[shown % 2]);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c, window, gc, 1, &all);
    xcb_flush(c);
  };
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_EXPOSE) {
        fill();
        if (!ready) {
          // A round trip: the fill has been drawn once the server answers.
          std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
          ready = true;
          std::puts("ready");
          std::fflush(stdout);
        }
      }
      std::free(event);
    }
    if (xcb_connection_has_error(c)) return 1;
    if (poll(&fd, 1, ready ? everyMs : -1) == 0) {
      ++shown;
      fill();
    }
  }
}
