#include "deskhand-mcp/tools.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace mcp {

using nlohmann::json;

namespace {

// Screen coordinates: wide enough for any arrangement of displays, narrow enough to keep nonsense out.
constexpr double kCoordinateLimit = 100000;
constexpr double kMaxHoldSeconds = 20;  // deskhand's own bound
constexpr int kMaxDragSteps = 1000;
constexpr int kMaxPathPoints = 100;
constexpr int kMaxScrollSteps = 100;
constexpr int kMaxGrid = 100;  // deskhand's own bound
constexpr int kMaxTypedCharacters = 10000;
// Pauses deskhand makes: 16 ms per drag point. Typing measured about 2 ms a character on the headless
// desktop (keymap changes included); ten times that leaves room for a loaded machine.
constexpr double kDragStepSeconds = 0.016;
constexpr double kTypingSecondsPerCharacter = 0.02;

json coordinate(std::string_view description) {
  return {
      {"type", "number"}, {"minimum", -kCoordinateLimit}, {"maximum", kCoordinateLimit}, {"description", description}};
}

json holdSeconds(std::string_view description) {
  return {{"type", "number"}, {"minimum", 0}, {"maximum", kMaxHoldSeconds}, {"description", description}};
}

json extent(std::string_view description) {
  return {{"type", "number"}, {"exclusiveMinimum", 0}, {"maximum", kCoordinateLimit}, {"description", description}};
}

json wholeNumber(long long minimum, long long maximum, std::string_view description) {
  return {{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}, {"description", description}};
}

json withDefault(json schema, int value) {
  schema["default"] = value;
  return schema;
}

json maxImageSize() {
  return wholeNumber(16, 16384,
                     "Longest side of the picture in pixels: a larger picture is scaled down to fit (never up). "
                     "Coordinates in the answer stay in screen points.");
}

json objectSchema(json properties, std::vector<std::string> required = {}) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

json pointSchema(std::string_view what) {
  return objectSchema({{"x", coordinate(fmt::format("{}: horizontal position in screen points", what))},
                       {"y", coordinate(fmt::format("{}: vertical position in screen points", what))}},
                      {"x", "y"});
}

std::string number(const json& value) { return fmt::format("{}", value.get<double>()); }
std::string integer(const json& value) { return fmt::format("{}", std::llround(value.get<double>())); }

Invocation deskhand(std::vector<std::string> args, double actionSeconds = 0) {
  return {Program::Deskhand, std::move(args), actionSeconds};
}

Invocation observe(const json& args, const std::string& picture) {
  std::vector<std::string> argv{"observe"};
  if (args.contains("pid")) argv.insert(argv.end(), {"--pid", integer(args["pid"])});
  argv.insert(argv.end(), {"--screenshot", picture});
  return deskhand(argv);
}

Invocation screenshot(const json&, const std::string& picture) { return deskhand({"screenshot", picture}); }

Invocation zoom(const json& args, const std::string& picture) {
  return deskhand({"screenshot-grid", picture, "--region", number(args["x"]), number(args["y"]), number(args["width"]),
                   number(args["height"]), "--grid", integer(args.value("grid", json(3)))});
}

Invocation click(const json& args, const std::string&) {
  std::vector<std::string> argv{"click", number(args["x"]), number(args["y"])};
  double hold = args.value("hold_seconds", 0.0);
  if (args.contains("hold_seconds")) argv.insert(argv.end(), {"--hold-seconds", number(args["hold_seconds"])});
  return deskhand(argv, hold);
}

Invocation doubleClick(const json& args, const std::string&) {
  return deskhand({"double-click", number(args["x"]), number(args["y"])});
}

Invocation rightClick(const json& args, const std::string&) {
  return deskhand({"right-click", number(args["x"]), number(args["y"])});
}

Invocation type(const json& args, const std::string&) {
  const std::string text = args["text"].get<std::string>();
  return deskhand({"type", text}, static_cast<double>(text.size()) * kTypingSecondsPerCharacter);
}

Invocation key(const json& args, const std::string&) { return deskhand({"key", args["keys"].get<std::string>()}); }

Invocation scroll(const json& args, const std::string&) {
  std::vector<std::string> argv{"scroll", args["direction"].get<std::string>(), integer(args.value("steps", json(3)))};
  if (args.contains("x")) argv.insert(argv.end(), {"--at", number(args["x"]), number(args["y"])});
  return deskhand(argv);
}

Invocation drag(const json& args, const std::string&) {
  std::vector<std::string> argv{"drag", number(args["from_x"]), number(args["from_y"]), number(args["to_x"]),
                                number(args["to_y"])};
  const long long steps = std::llround(args.value("steps", json(10)).get<double>());
  argv.insert(argv.end(), {"--steps", std::to_string(steps)});
  std::size_t segments = 1;
  if (args.contains("path") && !args["path"].empty()) {
    // deskhand walks through the waypoints only and releases at the destination; the walk is made to
    // end there too, so the last segment is never a jump.
    json points = args["path"];
    const json& last = points.back();
    if (last["x"].get<double>() != args["to_x"].get<double>() || last["y"].get<double>() != args["to_y"].get<double>())
      points.push_back({{"x", args["to_x"]}, {"y", args["to_y"]}});
    argv.push_back("--path");
    for (const json& point : points) argv.push_back(number(point["x"]) + "," + number(point["y"]));
    segments = points.size();
  }
  double hold = args.value("hold_seconds", 0.0);
  if (args.contains("hold_seconds")) argv.insert(argv.end(), {"--hold-seconds", number(args["hold_seconds"])});
  return deskhand(argv, hold + static_cast<double>(segments * static_cast<std::size_t>(steps)) * kDragStepSeconds);
}

Invocation activate(const json& args, const std::string&) {
  return deskhand({"activate", args["app"].get<std::string>()});
}

Invocation readClipboard(const json&, const std::string&) { return deskhand({"read-clipboard"}); }

Invocation audioDevices(const json&, const std::string&) { return {Program::Soundpick, {"get"}, 0}; }

Invocation setAudioDevices(const json& args, const std::string&) {
  return {Program::Soundpick,
          {"set", "--output", args["output"].get<std::string>(), "--input", args["input"].get<std::string>()},
          0};
}

std::vector<Tool> buildTable() {
  std::vector<Tool> tools;
  tools.push_back(
      {"observe", "Observe the screen",
       "Look at the desktop. Answers, as JSON text, the elements a user could act on in the frontmost application "
       "(plus the desktop's panels), or in one process when pid is given, in reading order and numbered from 1: "
       "each has its role (AXButton, AXTextField, AXCheckBox, AXMenuItem, ...), title, state (such as selected, "
       "focused or value=\"...\") and frame (x, y, width, height) with its center, all in screen points. It also "
       "answers a screenshot on which each element's number is drawn as a red badge at its top-left corner. To act "
       "on an element, click at its center. Call observe again after acting to see what changed.",
       objectSchema(
           {{"pid", wholeNumber(1, 2147483647, "Observe only this process instead of the frontmost application.")},
            {kMaxImageSizeArgument, maxImageSize()}}),
       true, Answer::Elements, observe});
  tools.push_back(
      {"screenshot", "Take a screenshot",
       "A picture of the whole main display, without badges. The text part gives the display's size in screen "
       "points and the picture's scale. The input tools always take screen points, never picture pixels: when "
       "the picture was scaled down, multiply pixel positions by the scale the text gives. Use observe for the "
       "positions of controls and zoom for a close look at a region.",
       objectSchema({{kMaxImageSizeArgument, maxImageSize()}}), true, Answer::Screen, screenshot});
  tools.push_back(
      {"zoom", "Zoom into a region",
       "A close look at one region of the screen, given in screen points, with a grid of grid x grid cells drawn "
       "over it and labelled R1C1 (top-left) to RNCN (bottom-right). The text gives the region and the size of a "
       "cell, so that a cell converts to screen points: the center of cell RrCc is at (x + (c - 0.5) * cell "
       "width, y + (r - 0.5) * cell height). Use it to find targets that observe does not list, such as "
       "drawings, canvases or small icons. A region reaching past the screen's edge is cut at the edge.",
       objectSchema({{"x", coordinate("Left edge of the region in screen points")},
                     {"y", coordinate("Top edge of the region in screen points")},
                     {"width", extent("Width of the region in screen points")},
                     {"height", extent("Height of the region in screen points")},
                     {"grid", withDefault(wholeNumber(1, kMaxGrid, "Number of rows and of columns of the grid"), 3)},
                     {kMaxImageSizeArgument, maxImageSize()}},
                    {"x", "y", "width", "height"}),
       true, Answer::Region, zoom});
  tools.push_back({"click", "Click",
                   "Left-click at a point on the screen, in screen points: usually the center of an element that "
                   "observe listed. hold_seconds keeps the button down that long, for long presses.",
                   objectSchema({{"x", coordinate("Horizontal position in screen points")},
                                 {"y", coordinate("Vertical position in screen points")},
                                 {"hold_seconds", holdSeconds("How long to hold the button down; a short press when "
                                                              "left out")}},
                                {"x", "y"}),
                   false, Answer::CommandOutput, click});
  tools.push_back({"double_click", "Double-click",
                   "Double-click at a point on the screen, in screen points: opens files and icons, selects a word "
                   "in text.",
                   pointSchema("Where to double-click"), false, Answer::CommandOutput, doubleClick});
  tools.push_back({"right_click", "Right-click",
                   "Right-click at a point on the screen, in screen points, usually to open a context menu; call "
                   "observe afterwards to see the menu's items.",
                   pointSchema("Where to right-click"), false, Answer::CommandOutput, rightClick});
  tools.push_back(
      {"type", "Type text",
       "Type text into the element that has the keyboard focus, as a person typing would: any Unicode text, and a "
       "line feed presses Return. Click a text field first to focus it; to replace its text, select it first with "
       "key ctrl+a. Use key for shortcuts and special keys.",
       objectSchema({{"text",
                      {{"type", "string"},
                       {"minLength", 1},
                       {"maxLength", kMaxTypedCharacters},
                       {"description", "The text to type"}}}},
                    {"text"}),
       false, Answer::CommandOutput, type});
  tools.push_back(
      {"key", "Press keys",
       "Press one key or key combination: modifiers and one key joined by +, such as return, escape, tab, ctrl+a, "
       "ctrl+shift+t, alt+f4 or cmd+space (cmd is the Super key). Keys: letters, digits, punctuation, return "
       "(enter), tab, space, delete (backspace), forwarddelete, escape (esc), up, down, left, right, home, end, "
       "pageup, pagedown, f1 to f12. Modifiers: cmd, shift, alt (option), ctrl, fn.",
       objectSchema({{"keys",
                      {{"type", "string"},
                       {"minLength", 1},
                       {"maxLength", 200},
                       {"description", "The key or combination, such as ctrl+shift+t"}}}},
                    {"keys"}),
       false, Answer::CommandOutput, key});
  tools.push_back(
      {"scroll", "Scroll",
       "Scroll up or down by steps of 3 lines with the pointer at (x, y) in screen points, or at the center of the "
       "screen when x and y are left out. The pointer moves there first, so give a point over the list or page "
       "to scroll.",
       [] {
         json schema =
             objectSchema({{"direction", {{"type", "string"}, {"enum", json::array({"up", "down"})}}},
                           {"steps", withDefault(wholeNumber(0, kMaxScrollSteps, "How many steps of 3 lines"), 3)},
                           {"x", coordinate("Where to scroll: horizontal position in screen points")},
                           {"y", coordinate("Where to scroll: vertical position in screen points")}},
                          {"direction"});
         schema["dependentRequired"] = {{"x", json::array({"y"})}, {"y", json::array({"x"})}};
         return schema;
       }(),
       false, Answer::CommandOutput, scroll});
  tools.push_back(
      {"drag", "Drag",
       "Press the left button at (from_x, from_y), move to (to_x, to_y) and release there, all in screen points: "
       "moves windows, sliders, selections and files. path lists points to pass through on the way, in order. "
       "steps is the number of moves per stretch (default 10); hold_seconds waits with the button down before "
       "moving, for items that need a long press before they can be dragged.",
       objectSchema({{"from_x", coordinate("Start: horizontal position in screen points")},
                     {"from_y", coordinate("Start: vertical position in screen points")},
                     {"to_x", coordinate("End: horizontal position in screen points")},
                     {"to_y", coordinate("End: vertical position in screen points")},
                     {"path",
                      {{"type", "array"},
                       {"items", pointSchema("A point on the way")},
                       {"maxItems", kMaxPathPoints},
                       {"description", "Points to pass through between start and end"}}},
                     {"steps", withDefault(wholeNumber(1, kMaxDragSteps, "Pointer moves per stretch of the way"), 10)},
                     {"hold_seconds", holdSeconds("How long to hold the button at the start before moving")}},
                    {"from_x", "from_y", "to_x", "to_y"}),
       false, Answer::CommandOutput, drag});
  tools.push_back(
      {"activate", "Activate an application",
       "Bring an application to the front with its windows, launching it when it is not running. app is "
       "its name as the desktop shows it (such as Calculator), its desktop entry or its program name.",
       objectSchema(
           {{"app",
             {{"type", "string"}, {"minLength", 1}, {"maxLength", 1000}, {"description", "The application's name"}}}},
           {"app"}),
       false, Answer::CommandOutput, activate});
  tools.push_back({"read_clipboard", "Read the clipboard",
                   "Read the clipboard. Answers {\"content\":\"text\",\"text\":\"...\"} when it holds text, otherwise "
                   "only what it holds: {\"content\":\"empty\"}, \"files\", \"image\" or \"other\".",
                   objectSchema(json::object()), true, Answer::CommandOutput, readClipboard});
  tools.push_back({"audio_devices", "Default audio devices",
                   "The default audio output and input devices by the names a mixer shows: "
                   "{\"output\":\"...\",\"input\":\"...\"}, a name being empty when unknown.",
                   objectSchema(json::object()), true, Answer::CommandOutput, audioDevices});
  tools.push_back({"set_audio_devices", "Set the default audio devices",
                   "Make the named devices the default audio output and input. Both names are the ones "
                   "audio_devices and a mixer show; both are checked before anything changes.",
                   objectSchema({{"output", {{"type", "string"}, {"minLength", 1}, {"description", "Output device"}}},
                                 {"input", {{"type", "string"}, {"minLength", 1}, {"description", "Input device"}}}},
                                {"output", "input"}),
                   false, Answer::CommandOutput, setAudioDevices});
  return tools;
}

}  // namespace

const std::vector<Tool>& toolTable() {
  static const std::vector<Tool> table = buildTable();
  return table;
}

const Tool* findTool(std::string_view name) {
  for (const Tool& tool : toolTable())
    if (tool.name == name) return &tool;
  return nullptr;
}

json toolListing(const Tool& tool) {
  json annotations = {{"title", tool.title}, {"readOnlyHint", tool.readOnly}};
  return {{"name", tool.name},
          {"title", tool.title},
          {"description", tool.description},
          {"inputSchema", tool.inputSchema},
          {"annotations", annotations}};
}

std::optional<std::string> argumentProblem(const Invocation& invocation) {
  for (const std::string& arg : invocation.args)
    if (arg.find('\0') != std::string::npos) return "text arguments must not contain the NUL character";
  return std::nullopt;
}

}  // namespace mcp
