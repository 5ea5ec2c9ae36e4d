// Which display server the programs take, and what they say when it cannot serve them: a compositor of
// our own (libwayland-server, in this test) that offers only some of the globals stands for GNOME's or
// KDE's, which lack the wlroots protocols; a stale WAYLAND_DISPLAY beside a DISPLAY falls back to X11.
#include <gtest/gtest.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <string>
#include <thread>

#include "tests/support/program.h"

namespace {

using testing_support::runProgram;

// A compositor with wl_shm and, when asked, a wl_seat: enough for a client to list globals, not to post
// input or capture. Runs on its own thread until the test ends.
struct BareCompositor {
  wl_display* display = nullptr;
  wl_global* seat = nullptr;
  std::thread loop;

  BareCompositor(const std::string& runtimeDir, const std::string& name, bool withSeat) {
    display = wl_display_create();
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    EXPECT_EQ(wl_display_add_socket(display, name.c_str()), 0);
    wl_display_init_shm(display);
    if (withSeat)
      seat = wl_global_create(display, &wl_seat_interface, 7, nullptr,
                              [](wl_client* client, void*, uint32_t version, uint32_t id) {
                                // The programs only list globals here; a seat that answers no request is enough.
                                wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
                              });
    loop = std::thread([d = display] { wl_display_run(d); });
  }
  BareCompositor(const BareCompositor&) = delete;
  BareCompositor& operator=(const BareCompositor&) = delete;
  ~BareCompositor() {
    wl_display_terminate(display);
    loop.join();
    wl_display_destroy_clients(display);
    wl_display_destroy(display);
  }
};

struct Case {
  const char* what;
  bool compositor;  // a bare compositor listens on WAYLAND_DISPLAY
  bool withSeat;
  const char* display;  // DISPLAY ("" unset)
  const char* said;     // what the program says on standard error
};

TEST(DisplayServer, ARefusedSessionIsNamedOnStandardError) {
  const std::string runtime = testing_support::tempDir();
  const Case cases[] = {
      {"a compositor without a seat", true, false, "", "the compositor offers no wl_seat"},
      {"a compositor with a seat and nothing more", true, true, "", "the compositor offers no zxdg_output_manager_v1"},
      {"no compositor and no X display", false, false, "", "no Wayland compositor answered on WAYLAND_DISPLAY"},
      // A WAYLAND_DISPLAY that names nothing is left for the X display beside it.
      {"a stale WAYLAND_DISPLAY beside DISPLAY", false, false, ":987", "no X server answered on DISPLAY (:987)"},
  };
  int serial = 0;
  for (const Case& c : cases) {
    const std::string name = "velmora-test-" + std::to_string(++serial);
    std::optional<BareCompositor> compositor;
    if (c.compositor) compositor.emplace(runtime, name, c.withSeat);
    const auto result = runProgram("deskhand", {"click", "10", "10"},
                                   {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", name}, {"DISPLAY", c.display}});
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_NE(result.out.find("Accessibility permission not granted"), std::string::npos)
        << c.what << ": " << result.out;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << c.what << ": " << result.err;
  }
}

}  // namespace
