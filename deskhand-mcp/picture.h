// Pictures for image content: a PNG written by deskhand, scaled down on request, as base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mcp {

struct Picture {
  std::string png;
  int width = 0;  // as sent
  int height = 0;
  int sourceWidth = 0;  // as deskhand wrote it: one pixel per screen point
  int sourceHeight = 0;
};

// Reads the PNG file; when its longer side is above maxSide (0: no limit) it is drawn smaller, keeping
// its proportions. Otherwise the file's bytes are sent as they are. Nothing when the file is not a
// readable PNG.
std::optional<Picture> loadPicture(const std::string& path, int maxSide);

std::string base64(std::string_view bytes);

}  // namespace mcp
