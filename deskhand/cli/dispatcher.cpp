#include "deskhand/cli/dispatcher.h"

#include <string>
#include <string_view>
#include <vector>

#include "deskhand/cli/answers.h"
#include "deskhand/cli/commands.h"
#include "deskhand/input/keyboard.h"
#include "deskhand/input/mouse.h"
#include "deskhand/observe/roles.h"
#include "platform/accessibility.h"
#include "platform/application.h"

namespace deskhand {

namespace {

// Built once at start-up, for every command, before the argument vector is looked at.
void buildGlobals() {
  // The compact answer writer has no state of its own: encodeCompact is the program-wide writer.
  // start-up tables: role and action sets
  clickableRoles();
  containerRoles();
  itemRoles();
  cellRoles();
  actionableActions();
  // start-up tables: hold bound and key codes
  maxHoldSeconds();
  keyCodeMap();
  platform::applicationSetActivationPolicy(platform::kApplicationActivationPolicyAccessory);
}

// One row per command word; words are tried in this order and the first that matches runs.
// command table
constexpr Command kCommandTable[] = {
    {"observe", runObserve, true, "[--pid <pid>] [--screenshot <path>]"},
    {"click", runClick, true, "<x> <y> [--hold-seconds N]"},
    {"double-click", runDoubleClick, true, "<x> <y>"},
    {"right-click", runRightClick, true, "<x> <y>"},
    {"middle-click", runMiddleClick, true, "<x> <y> [--with <modifiers>]"},
    {"triple-click", runTripleClick, true, "<x> <y> [--with <modifiers>]"},
    {"move", runMove, true, "<x> <y>"},
    {"cursor-position", runCursorPosition, false, ""},
    {"mouse-down", runMouseDown, true, "<x> <y> [--button left|right|middle]"},
    {"mouse-up", runMouseUp, true, "<x> <y> [--button left|right|middle]"},
    {"type", runType, true, "<text>"},
    {"key", runKey, true, "<key-spec>"},
    {"hold-key", runHoldKey, true, "<key-spec> <seconds>"},
    {"scroll", runScroll, true, "<direction> [steps] [--at x y]"},
    {"drag", runDrag, true, "<from_x> <from_y> <to_x> <to_y> [--steps N] [--path x1,y1 ...] [--hold-seconds N]"},
    {"screenshot", runScreenshot, false, "<path>"},
    {"screenshot-grid", runScreenshotGrid, false, "<path> --region x y w h --grid <2|3>"},
    {"activate", runActivate, false, "<app-name>"},
    {"read-clipboard", runReadClipboard, false, ""},
    {"wait-still", runWaitStill, false, "[--timeout <seconds>] [--quiet-ms <ms>] [--region x y w h]"},
};

const Command* findCommand(std::string_view word) {
  for (const Command& command : kCommandTable) {
    if (command.word == word) return &command;
  }
  return nullptr;
}

// "Usage: velmora-helper <rest>".
std::string usageLine(std::string_view rest) {
  std::string line = "Usage: ";
  line += kUsageProgramName;
  line += ' ';
  line += rest;
  return line;
}

// The usage line of a command's row: its word, then what follows the word.
std::string usageLine(const Command& command) {
  std::string rest(command.word);
  if (!command.usage.empty()) {
    rest += ' ';
    rest += command.usage;
  }
  return usageLine(rest);
}

}  // namespace

int runMain(int argc, char** argv) {
  buildGlobals();
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 2) exitWithError(usageLine("<command> [args...]"));

  const std::string& word = args[1];
  const Command* command = findCommand(word);
  // The gate runs before any argument is examined.
  if (command && command->needsAccessibility && !platform::axIsProcessTrustedWithOptions(true)) {
    exitWithError("Accessibility permission not granted. Check System Settings > Privacy & Security > Accessibility.");
  }
  if (!command) exitWithError("Unknown command: '" + word + "'");

  command->run(Arguments(args.begin() + 2, args.end()), usageLine(*command));
  return 0;
}

}  // namespace deskhand
