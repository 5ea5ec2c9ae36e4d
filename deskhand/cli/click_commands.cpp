// click, double-click, triple-click, right-click and middle-click.
#include <optional>
#include <vector>

#include "deskhand/cli/action_options.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/arguments.h"
#include "deskhand/cli/commands.h"
#include "deskhand/input/mouse.h"

namespace deskhand {

namespace {

// The clicks without options of their own: the point, then --with anywhere after it.
void runPlainClick(const Arguments& args, const std::string& usage, bool (*click)(double, double, const KeySpec&),
                   const std::string& failure) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  Arguments rest = argumentsFrom(args, 2);
  KeySpec with = takeModifiers(rest);
  if (!click((*xy)[0], (*xy)[1], with)) exitWithError(failure);
  printSuccess();
}

}  // namespace

void runClick(const Arguments& args, const std::string& usage) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  Arguments rest = argumentsFrom(args, 2);
  KeySpec with = takeModifiers(rest);
  std::uint32_t button = takeButton(rest, kClickButtons);
  double holdSeconds = parseHoldSeconds(rest);
  if (!mouseClick((*xy)[0], (*xy)[1], holdSeconds, button, with)) exitWithError("Failed to simulate click");
  printSuccess();
}

void runDoubleClick(const Arguments& args, const std::string& usage) {
  runPlainClick(args, usage, doubleClick, "Failed to simulate double-click");
}

void runTripleClick(const Arguments& args, const std::string& usage) {
  runPlainClick(args, usage, tripleClick, "Failed to simulate triple-click");
}

void runRightClick(const Arguments& args, const std::string& usage) {
  runPlainClick(args, usage, rightClick, "Failed to simulate right-click");
}

void runMiddleClick(const Arguments& args, const std::string& usage) {
  runPlainClick(args, usage, middleClick, "Failed to simulate middle-click");
}

}  // namespace deskhand
