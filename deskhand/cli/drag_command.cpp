// drag.
#include <optional>
#include <vector>

#include "deskhand/cli/action_options.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/arguments.h"
#include "deskhand/cli/commands.h"
#include "deskhand/input/drag.h"
#include "deskhand/input/mouse.h"

namespace deskhand {

void runDrag(const Arguments& args, const std::string& usage) {
  std::optional<std::vector<double>> coords = leadingCoordinates(args, 4);
  if (!coords) exitWithError(usage);
  Arguments rest = argumentsFrom(args, 4);
  KeySpec with = takeModifiers(rest);
  double holdSeconds = parseHoldSeconds(rest);
  DragOptions options = scanDragOptions(rest);
  if (options.nonFiniteCoordinate) exitWithError(usage);
  const std::vector<double>& c = *coords;
  if (!mouseDrag(c[0], c[1], c[2], c[3], options.steps, options.waypoints, holdSeconds, with))
    exitWithError("Failed to simulate drag");
  printSuccess();
}

}  // namespace deskhand
