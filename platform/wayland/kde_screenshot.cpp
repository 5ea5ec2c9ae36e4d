#include "platform/wayland/kde_screenshot.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/sd_bus_handles.h"
#include "platform/linux/unique_fd.h"

namespace platform::wayland {
namespace {

// KWin renders the area, answers, then writes the pixels into our pipe from a thread of its own.
constexpr auto kCaptureTimeout = std::chrono::seconds(3);
constexpr std::uint64_t kCallTimeoutUs = 3'000'000;
// QImage formats KWin sends: 32-bit words 0xAARRGGBB in host order, the alpha unused, straight or premultiplied.
constexpr std::uint32_t kFormatRgb32 = 4;
constexpr std::uint32_t kFormatArgb32 = 5;
constexpr std::uint32_t kFormatArgb32Premultiplied = 6;

struct Answer {
  std::uint32_t width = 0, height = 0, stride = 0, format = 0;
  std::string type;
};

// The reply's a{sv}: the numbers and the type that describe the pixels in the pipe.
bool readAnswer(sd_bus_message* reply, Answer& answer) {
  if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(reply, "s", &key) < 0) return false;
    const std::string name(key);
    std::uint32_t* number = name == "width"    ? &answer.width
                            : name == "height" ? &answer.height
                            : name == "stride" ? &answer.stride
                            : name == "format" ? &answer.format
                                               : nullptr;
    int read = 0;
    if (number) {
      read = sd_bus_message_read(reply, "v", "u", number);
    } else if (name == "type") {
      const char* type = nullptr;
      read = sd_bus_message_read(reply, "v", "s", &type);
      if (read >= 0) answer.type = type;
    } else {
      read = sd_bus_message_skip(reply, "v");
    }
    if (read < 0 || sd_bus_message_exit_container(reply) < 0) return false;
  }
  return sd_bus_message_exit_container(reply) >= 0;
}

// Reads `size` bytes or up to the writer's end, whichever first, within the deadline.
bool readPipe(int fd, std::vector<std::uint8_t>& bytes, std::size_t size) {
  const auto deadline = std::chrono::steady_clock::now() + kCaptureTimeout;
  bytes.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, bytes.data() + have, size - have);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n == 0) return false;
    if (n > 0) have += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<Image> kwinCaptureArea(Rect area) {
  const int x = static_cast<int>(std::lround(area.origin.x));
  const int y = static_cast<int>(std::lround(area.origin.y));
  const auto width = static_cast<std::uint32_t>(std::lround(area.size.width));
  const auto height = static_cast<std::uint32_t>(std::lround(area.size.height));
  if (width == 0 || height == 0) return std::nullopt;

  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return std::nullopt;
  sdbus::Bus bus(raw);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  sd_bus_message* rawMessage = nullptr;
  if (sd_bus_message_new_method_call(bus.get(), &rawMessage, "org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                     "org.kde.KWin.ScreenShot2", "CaptureArea") < 0)
    return std::nullopt;
  sdbus::Message call(rawMessage);
  // Logical size (native-resolution off), no cursor: one pixel per point of what is on screen.
  if (sd_bus_message_append(call.get(), "iiuu", x, y, width, height) < 0 ||
      sd_bus_message_append(call.get(), "a{sv}", 2, "native-resolution", "b", 0, "include-cursor", "b", 0) < 0 ||
      sd_bus_message_append(call.get(), "h", writeEnd.get()) < 0)
    return std::nullopt;
  sdbus::Error error;
  sd_bus_message* rawReply = nullptr;
  const int called = sd_bus_call(bus.get(), call.get(), kCallTimeoutUs, &error.error, &rawReply);
  sdbus::Message reply(rawReply);
  // Our copies of the write end go, so that a writer that stops short ends the read.
  call.reset();
  writeEnd.reset();
  if (called < 0) return std::nullopt;

  Answer answer;
  if (!readAnswer(reply.get(), answer) || answer.type != "raw" || answer.width != width || answer.height != height ||
      answer.stride < width * 4)
    return std::nullopt;
  if (answer.format != kFormatRgb32 && answer.format != kFormatArgb32 && answer.format != kFormatArgb32Premultiplied)
    return std::nullopt;
  std::vector<std::uint8_t> bytes;
  if (!readPipe(readEnd.get(), bytes, static_cast<std::size_t>(answer.stride) * height)) return std::nullopt;

  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(row) * answer.stride;
    std::uint8_t* out = image.rgba.data() + static_cast<std::size_t>(row) * width * 4;
    for (std::uint32_t column = 0; column < width; ++column, in += 4, out += 4) {
      std::uint32_t word;
      std::memcpy(&word, in, 4);
      std::uint32_t alpha = answer.format == kFormatRgb32 ? 255 : word >> 24;
      std::uint32_t red = (word >> 16) & 0xff, green = (word >> 8) & 0xff, blue = word & 0xff;
      if (answer.format == kFormatArgb32Premultiplied && alpha != 0 && alpha != 255) {
        red = std::min<std::uint32_t>(255, (red * 255 + alpha / 2) / alpha);
        green = std::min<std::uint32_t>(255, (green * 255 + alpha / 2) / alpha);
        blue = std::min<std::uint32_t>(255, (blue * 255 + alpha / 2) / alpha);
      }
      // A screen has no transparency: what shows is opaque.
      alpha = 255;
      out[0] = static_cast<std::uint8_t>(red);
      out[1] = static_cast<std::uint8_t>(green);
      out[2] = static_cast<std::uint8_t>(blue);
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

}  // namespace platform::wayland
