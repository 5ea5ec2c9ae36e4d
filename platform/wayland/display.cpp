// The main display: the output at the layout's origin, captured with wlr-screencopy into a wl_shm buffer
// of our own (a memfd), then turned upright and brought to one pixel per logical point. On GNOME, which
// offers no screencopy, our Shell extension captures the output's area as PNG, which the program decodes
// (platform/linux/display.cpp).
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <climits>

#include "platform/wayland/backend.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/gnome_shell.h"
#include "platform/wayland/kde_screenshot.h"
#include "platform/wayland/pixels.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace platform::wayland {
namespace {

// A frame comes with the output's next repaint; one that has not come by then is not coming.
constexpr auto kFrameTimeout = std::chrono::seconds(2);

// What the compositor has said about one frame so far.
struct FrameEvents {
  bool shmOffered = false;
  std::uint32_t format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  bool buffersListed = false;  // buffer_done (version 3): every buffer kind has been offered
  bool yInvert = false;
  bool ready = false;
  bool failed = false;
};

FrameEvents& eventsOf(void* data) { return *static_cast<FrameEvents*>(data); }

void frameBuffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stride) {
  FrameEvents& events = eventsOf(data);
  events.shmOffered = true;
  events.format = format;
  events.width = width;
  events.height = height;
  events.stride = stride;
}

void frameFlags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
  eventsOf(data).yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void frameReady(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
  eventsOf(data).ready = true;
}

void frameFailed(void* data, zwlr_screencopy_frame_v1*) { eventsOf(data).failed = true; }

void frameDamage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

void frameDmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}

void frameBufferDone(void* data, zwlr_screencopy_frame_v1*) { eventsOf(data).buffersListed = true; }

constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {frameBuffer, frameFlags,  frameReady,     frameFailed,
                                                              frameDamage, frameDmabuf, frameBufferDone};

// Our side of the shared buffer. Populated at once: the compositor then writes into pages that exist, and
// reading them back costs no page fault per 4 KiB (a copy ready about 2 ms sooner at 1440 x 900).
struct Mapping {
  void* address = MAP_FAILED;
  std::size_t size = 0;

  Mapping(int fd, std::size_t bytes)
      : address(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)), size(bytes) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (address != MAP_FAILED) munmap(address, size);
  }
  explicit operator bool() const { return address != MAP_FAILED; }
};

std::optional<Image> captureOutput(const Output& output) {
  const Globals* g = globals();
  if (!g || !g->screencopy || !g->shm || !output.proxy) return std::nullopt;
  const auto deadline = Clock::now() + kFrameTimeout;

  FrameEvents events;
  // The cursor is left out: a picture for finding things on screen, not of the pointer over them.
  Proxy<zwlr_screencopy_frame_v1> frame(zwlr_screencopy_manager_v1_capture_output(g->screencopy, 0, output.proxy),
                                        zwlr_screencopy_frame_v1_destroy);
  if (!frame) return std::nullopt;
  zwlr_screencopy_frame_v1_add_listener(frame.get(), &kFrameListener, &events);
  // Before version 3 the shm buffer event is the only one; from 3 on, buffer_done ends the list.
  const bool listEnds = zwlr_screencopy_frame_v1_get_version(frame.get()) >= 3;
  if (!dispatchUntil(deadline, [&] { return events.failed || (listEnds ? events.buffersListed : events.shmOffered); }))
    return std::nullopt;
  if (events.failed || !events.shmOffered || !shmFormatReadable(events.format)) return std::nullopt;
  if (events.width == 0 || events.height == 0 || events.width > INT32_MAX / 4 || events.stride < events.width * 4)
    return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(events.stride) * events.height;
  if (bytes > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;

  UniqueFd memory(memfd_create("deskhand-screencopy", MFD_CLOEXEC));
  if (!memory || ftruncate(memory.fd, static_cast<off_t>(bytes)) != 0) return std::nullopt;
  Mapping mapping(memory.fd, bytes);
  if (!mapping) return std::nullopt;
  Proxy<wl_buffer> buffer(nullptr, wl_buffer_destroy);
  {
    // The buffer keeps the pool's memory alive on the compositor's side; our pool object can go at once.
    Proxy<wl_shm_pool> pool(wl_shm_create_pool(g->shm, memory.fd, static_cast<std::int32_t>(bytes)),
                            wl_shm_pool_destroy);
    if (!pool) return std::nullopt;
    buffer.reset(wl_shm_pool_create_buffer(pool.get(), 0, static_cast<std::int32_t>(events.width),
                                           static_cast<std::int32_t>(events.height),
                                           static_cast<std::int32_t>(events.stride), events.format));
  }
  if (!buffer) return std::nullopt;
  zwlr_screencopy_frame_v1_copy(frame.get(), buffer.get());
  if (!dispatchUntil(deadline, [&] { return events.ready || events.failed; }) || !events.ready) return std::nullopt;

  FrameView view;
  view.data = static_cast<const std::uint8_t*>(mapping.address);
  view.size = bytes;
  view.width = static_cast<int>(events.width);
  view.height = static_cast<int>(events.height);
  view.stride = events.stride;
  view.format = events.format;
  view.yInvert = events.yInvert;
  view.transform = output.transform;
  return frameImage(view, output.width, output.height);
}

}  // namespace

Rect mainDisplayBounds() {
  const std::optional<Output> output = mainOutput();
  if (!output) return {};
  return rectMake(output->x, output->y, output->width, output->height);
}

std::optional<Image> captureMainDisplay() {
  const std::optional<Output> output = mainOutput();
  if (!output) return std::nullopt;
  // KWin has no screencopy; its screenshot service renders the same rectangle. GNOME's capture goes through
  // our Shell extension, which the program's own dispatch asks (platform/linux/display.cpp).
  if (compositorKind() == Compositor::kde)
    return kwinCaptureArea(rectMake(output->x, output->y, output->width, output->height));
  return captureOutput(*output);
}

std::optional<std::vector<std::uint8_t>> mainDisplayShellPng() {
  const std::optional<Output> output = mainOutput();
  if (!output) return std::nullopt;
  return gnome::screenshot(rectMake(output->x, output->y, output->width, output->height));
}

}  // namespace platform::wayland
