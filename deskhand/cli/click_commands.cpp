// click, double-click and right-click.
#include <optional>
#include <vector>

#include "deskhand/cli/answers.h"
#include "deskhand/cli/arguments.h"
#include "deskhand/cli/commands.h"
#include "deskhand/input/mouse.h"

namespace deskhand {

void runClick(const Arguments& args, const std::string& usage) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  double holdSeconds = parseHoldSeconds(argumentsFrom(args, 2));
  if (!mouseClick((*xy)[0], (*xy)[1], holdSeconds)) exitWithError("Failed to simulate click");
  printSuccess();
}

void runDoubleClick(const Arguments& args, const std::string& usage) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  if (!doubleClick((*xy)[0], (*xy)[1])) exitWithError("Failed to simulate double-click");
  printSuccess();
}

void runRightClick(const Arguments& args, const std::string& usage) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  if (!rightClick((*xy)[0], (*xy)[1])) exitWithError("Failed to simulate right-click");
  printSuccess();
}

}  // namespace deskhand
