// move, cursor-position, mouse-down and mouse-up.
#include <optional>
#include <vector>

#include "common/json_writer.h"
#include "deskhand/cli/action_options.h"
#include "deskhand/cli/answers.h"
#include "deskhand/cli/arguments.h"
#include "deskhand/cli/commands.h"
#include "deskhand/cli/json_answers.h"
#include "deskhand/input/mouse.h"

namespace deskhand {

namespace {

// {"x":..,"y":..}: integral points as integers, others as the shortest double.
std::optional<std::string> encodePoint(platform::Point point) {
  text::JsonWriter w;
  text::jsonBeginObject(w);
  text::jsonKey(w, "x");
  text::jsonDouble(w, point.x);
  text::jsonKey(w, "y");
  text::jsonDouble(w, point.y);
  text::jsonEndObject(w);
  return text::jsonFinish(w);
}

void runPress(const Arguments& args, const std::string& usage, bool down) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  Arguments rest = argumentsFrom(args, 2);
  std::uint32_t button = takeButton(rest, kPressButtons);
  const std::string name = buttonName(kPressButtons, button);
  switch (down ? mouseDown((*xy)[0], (*xy)[1], button) : mouseUp((*xy)[0], (*xy)[1], button)) {
    case PressOutcome::done:
      printSuccess();
      return;
    case PressOutcome::alreadyDown:
      exitWithError("Mouse button '" + name + "' is already down");
    case PressOutcome::notDown:
      exitWithError("Mouse button '" + name + "' is not down");
    case PressOutcome::failed:
      break;
  }
  exitWithError(down ? "Failed to simulate mouse-down" : "Failed to simulate mouse-up");
}

}  // namespace

void runMove(const Arguments& args, const std::string& usage) {
  std::optional<std::vector<double>> xy = leadingCoordinates(args, 2);
  if (!xy) exitWithError(usage);
  if (!movePointer((*xy)[0], (*xy)[1])) exitWithError("Failed to simulate move");
  printSuccess();
}

void runCursorPosition(const Arguments&, const std::string&) {
  std::optional<platform::Point> at = pointerLocation();
  std::optional<std::string> document = at ? encodePoint(*at) : std::nullopt;
  if (!document) exitWithError("Failed to read cursor position");
  printDocument(document);
}

void runMouseDown(const Arguments& args, const std::string& usage) { runPress(args, usage, true); }

void runMouseUp(const Arguments& args, const std::string& usage) { runPress(args, usage, false); }

}  // namespace deskhand
