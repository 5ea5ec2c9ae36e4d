// Capture of the main display at one pixel per point, kept in memory until it is written once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/image.h"

namespace deskhand {

// A capture on its way to the path: the writer has accepted the path, the picture is in memory.
struct PendingScreenshot {
  platform::PngWriter writer;
  platform::Image picture;
};

// Captures the main display for the path. Nothing when the path cannot be named in an answer or
// take a file, or the capture fails; nothing has been written then.
std::optional<PendingScreenshot> captureScreen(const std::string& path);

// Writes the capture as it is. True when the PNG was completely written at the path.
bool writeScreenshot(PendingScreenshot screenshot);

// True when the PNG was completely written at the path (replacing what was there).
bool captureScreenToFile(const std::string& path);

// Pictures used to go through their file between steps (written, read back, decoded). Each of those
// steps keeps its fault point, so that a simulated world's fault fires where it did and gives the same
// answer, though nothing is read or written there any more.
bool formerFileStepFails(std::string_view operation);

}  // namespace deskhand
