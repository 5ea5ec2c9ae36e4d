// scroll.
#include "deskhand/cli/action_options.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/arguments.h"
#include "deskhand/cli/commands.h"
#include "deskhand/input/scroll.h"

namespace deskhand {

void runScroll(const Arguments& args, const std::string& usage) {
  if (args.empty()) exitWithError(usage);
  Arguments rest = argumentsFrom(args, 1);
  KeySpec with = takeModifiers(rest);
  ScrollOptions options = scanScrollOptions(rest);
  if (options.nonFiniteCoordinate) exitWithError(usage);
  if (!scroll(args.front(), options.steps, options.atX, options.atY, with)) exitWithError("Failed to simulate scroll");
  printSuccess();
}

}  // namespace deskhand
