// screenshot and screenshot-grid: the capture stays in memory through every step and is written once,
// so a failure leaves the path as it was.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deskhand/capture/grid.h"
#include "deskhand/capture/screen_capture.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/commands.h"
#include "platform/image.h"

namespace deskhand {

void runScreenshot(const Arguments& args, const std::string& usage) {
  if (args.empty()) exitWithError(usage);
  const std::string& path = args[0];
  if (!captureScreenToFile(path)) exitWithError("Failed to capture screenshot");
  printSuccess(path);
}

void runScreenshotGrid(const Arguments& args, const std::string& usage) {
  if (args.empty()) exitWithError(usage);
  const std::string& path = args[0];
  const GridRequest request = scanGridArguments(std::vector<std::string>(args.begin() + 1, args.end()));
  if (!request.region) exitWithError("screenshot-grid requires --region x y w h");
  std::optional<PendingScreenshot> screenshot = captureScreen(path);
  // The plain capture used to be written here, before the crop.
  if (!screenshot || formerFileStepFails("pngFinalize")) exitWithError("Failed to capture screenshot");
  std::optional<platform::Image> cropped = cropScreenshot(screenshot->picture, *request.region);
  if (!cropped) exitWithError("Failed to crop screenshot to region");
  screenshot.reset();
  std::optional<std::vector<std::uint8_t>> png = drawGridOverlay(*cropped, request.gridSize);
  if (!png || !platform::fileWrite(path, *png)) exitWithError("Failed to draw grid overlay");
  printSuccess(path);
}

}  // namespace deskhand
