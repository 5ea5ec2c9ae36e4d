// Turning a frame the compositor copied into our buffer into the picture the programs see: RGBA with alpha
// 255, upright, at one pixel per logical point. Pure functions, no compositor needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/image.h"

namespace platform::wayland {

// A copied frame as it lies in the buffer.
struct FrameView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // bytes readable at data
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::uint32_t format = 0;    // wl_shm.format
  bool yInvert = false;        // the frame's rows run bottom to top
  std::int32_t transform = 0;  // the output's wl_output.transform
};

// The 32-bit formats we read: [AX]RGB8888, [AX]BGR8888, BGR[AX]8888 and RGB[AX]8888.
bool shmFormatReadable(std::uint32_t format);

// The frame as RGBA with alpha 255, rows top to bottom and turned by the output's transform, at the
// frame's own resolution; nothing for another format or a buffer too small for its size and stride.
std::optional<Image> uprightImage(const FrameView& frame);

// The image resampled to width x height by area averaging: each new pixel is the mean of the source area
// it covers, weighted by how much of each source pixel that is (exact for whole-number factors).
Image areaResample(const Image& image, int width, int height);

// uprightImage, then resampled to the output's logical size when it differs.
std::optional<Image> frameImage(const FrameView& frame, int logicalWidth, int logicalHeight);

}  // namespace platform::wayland
