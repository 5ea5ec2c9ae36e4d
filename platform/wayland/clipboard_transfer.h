// The clipboard's steps that need no compositor: an offer's MIME types as the platform's type names (as
// the X11 clipboard names them), and the bounded read of a transfer pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/wayland/connection.h"

namespace platform::wayland {

std::vector<std::string> clipboardTypesForMimeTypes(const std::vector<std::string>& mimeTypes);

enum class PipeOutcome { complete, silent, tooLarge, failed };
struct PipeRead {
  PipeOutcome outcome = PipeOutcome::failed;
  std::string bytes;
};
// Reads the pipe to its end: `silent` when nothing comes for `silence` or the deadline passes, `tooLarge`
// past `cap` bytes.
PipeRead readPipe(int fd, Clock::time_point deadline, std::chrono::milliseconds silence, std::size_t cap);

}  // namespace platform::wayland
