// type and key.
#include <string>

#include "deskhand/cli/answers.h"
#include "deskhand/cli/commands.h"
#include "deskhand/input/keyboard.h"
#include "deskhand/input/mouse.h"

namespace deskhand {

void runType(const Arguments& args, const std::string& usage) {
  if (args.empty()) exitWithError(usage);
  std::string text = args.front();
  for (std::size_t i = 1; i < args.size(); ++i) text += " " + args[i];
  if (!typeText(text)) exitWithError("Failed to simulate typing");
  printSuccess();
}

void runKey(const Arguments& args, const std::string& usage) {
  if (args.empty()) exitWithError(usage);
  if (!pressKey(args.front())) exitWithError("Failed to simulate key press '" + args.front() + "'");
  printSuccess();
}

void runHoldKey(const Arguments& args, const std::string& usage) {
  if (args.size() < 2) exitWithError(usage);
  double seconds = parseSeconds(args[1], "<seconds>");
  // 0 is the key's ordinary press time, as a hold of 0 is for click.
  std::uint32_t pauseUs = seconds > 0 ? holdUs(seconds) : kDefaultPressUs;
  if (!holdKey(args.front(), pauseUs)) exitWithError("Failed to simulate key press '" + args.front() + "'");
  printSuccess();
}

}  // namespace deskhand
