// screenshot and screenshot-grid.
#include <string>
#include <vector>

#include "deskhand/capture/grid.h"
#include "deskhand/capture/screen_capture.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/commands.h"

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
  if (!captureScreenToFile(path)) exitWithError("Failed to capture screenshot");
  if (!cropScreenshot(path, *request.region)) exitWithError("Failed to crop screenshot to region");
  if (!drawGridOverlay(path, request.gridSize)) exitWithError("Failed to draw grid overlay");
  printSuccess(path);
}

}  // namespace deskhand
