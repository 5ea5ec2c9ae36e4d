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
constexpr double kMaxWaitSeconds = 60;
constexpr int kMaxQuietMs = 10000;
constexpr long long kMaxElementNumber = 1000000;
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

json elementNumber() {
  return wholeNumber(1, kMaxElementNumber,
                     "The number of an element in the list of the last observe: acts at the center of its frame. "
                     "Give element, or x and y.");
}

json modifiers(std::string_view during) {
  return {{"type", "string"},
          {"minLength", 1},
          {"maxLength", 100},
          {"description", fmt::format("Modifier keys held down {}, joined by +: shift, ctrl, alt, cmd (the Super key) "
                                      "or fn, such as shift or ctrl+shift. Left out: none.",
                                      during)}};
}

// x and y, or element: the schema lets either through (a host may refuse a choice of schemas at the top
// level), and argumentProblem refuses both or neither where the tool needs one.
json pointingSchema(std::string_view what, json properties, std::vector<std::string> required = {}) {
  properties["x"] = coordinate(fmt::format("{}: horizontal position in screen points; with y", what));
  properties["y"] = coordinate(fmt::format("{}: vertical position in screen points; with x", what));
  properties["element"] = elementNumber();
  json schema = objectSchema(std::move(properties), std::move(required));
  schema["dependentRequired"] = {{"x", json::array({"y"})}, {"y", json::array({"x"})}};
  return schema;
}

json buttonChoice(std::vector<std::string> names, std::string_view description) {
  return {{"type", "string"}, {"enum", std::move(names)}, {"default", "left"}, {"description", description}};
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

void addModifiers(std::vector<std::string>& argv, const json& args) {
  if (args.contains("with")) argv.insert(argv.end(), {"--with", args["with"].get<std::string>()});
}

// A pointer command at the call's point: click X Y, move X Y, mouse-down X Y, ...
std::vector<std::string> atPoint(std::string word, const json& args) {
  return {std::move(word), number(args["x"]), number(args["y"])};
}

Invocation click(const json& args, const std::string&) {
  std::vector<std::string> argv = atPoint("click", args);
  double hold = args.value("hold_seconds", 0.0);
  if (args.contains("hold_seconds")) argv.insert(argv.end(), {"--hold-seconds", number(args["hold_seconds"])});
  // The left button is click's own; the others are named.
  if (args.value("button", "left") != "left") argv.insert(argv.end(), {"--button", args["button"].get<std::string>()});
  addModifiers(argv, args);
  return deskhand(argv, hold);
}

template <const char* word>
Invocation clickOfKind(const json& args, const std::string&) {
  std::vector<std::string> argv = atPoint(word, args);
  addModifiers(argv, args);
  return deskhand(argv);
}

constexpr char kDoubleClick[] = "double-click";
constexpr char kRightClick[] = "right-click";
constexpr char kMiddleClick[] = "middle-click";
constexpr char kTripleClick[] = "triple-click";

Invocation move(const json& args, const std::string&) { return deskhand(atPoint("move", args)); }

Invocation cursorPosition(const json&, const std::string&) { return deskhand({"cursor-position"}); }

template <const char* word>
Invocation buttonPress(const json& args, const std::string&) {
  std::vector<std::string> argv = atPoint(word, args);
  if (args.contains("button")) argv.insert(argv.end(), {"--button", args["button"].get<std::string>()});
  return deskhand(argv);
}

constexpr char kMouseDown[] = "mouse-down";
constexpr char kMouseUp[] = "mouse-up";

Invocation holdKey(const json& args, const std::string&) {
  return deskhand({"hold-key", args["keys"].get<std::string>(), number(args["seconds"])},
                  args["seconds"].get<double>());
}

Invocation waitStill(const json& args, const std::string&) {
  std::vector<std::string> argv{"wait-still"};
  if (args.contains("timeout_seconds")) argv.insert(argv.end(), {"--timeout", number(args["timeout_seconds"])});
  if (args.contains("quiet_ms")) argv.insert(argv.end(), {"--quiet-ms", integer(args["quiet_ms"])});
  if (args.contains("region")) {
    const json& region = args["region"];
    argv.insert(argv.end(), {"--region", number(region["x"]), number(region["y"]), number(region["width"]),
                             number(region["height"])});
  }
  return deskhand(argv, args.value("timeout_seconds", 0.0));
}

Invocation type(const json& args, const std::string&) {
  const std::string text = args["text"].get<std::string>();
  return deskhand({"type", text}, static_cast<double>(text.size()) * kTypingSecondsPerCharacter);
}

Invocation key(const json& args, const std::string&) { return deskhand({"key", args["keys"].get<std::string>()}); }

Invocation scroll(const json& args, const std::string&) {
  std::vector<std::string> argv{"scroll", args["direction"].get<std::string>(), integer(args.value("steps", json(3)))};
  if (args.contains("x")) argv.insert(argv.end(), {"--at", number(args["x"]), number(args["y"])});
  addModifiers(argv, args);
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
  addModifiers(argv, args);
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
       "Look at the desktop. Answers the elements a user could act on in the frontmost application (plus the "
       "desktop's panels), or in one process when pid is given, in reading order and numbered from 1: each has its "
       "role (button, checkbox, textfield, menuitem, ...), title, state (such as selected, focused or "
       "value=\"...\") and frame (x, y, width, height) in screen points. It also answers a screenshot on which "
       "each element's number is drawn as a red badge at its top-left corner. To act on an element, pass its "
       "number as element to click, type, scroll, move and the other clicks: they act at the center of its frame. "
       "The numbers stay valid until the next observe; call observe again after acting to see what changed. "
       "format json (the default) answers JSON with each element's center; compact answers one line per "
       "element, such as 7 button \"Bold\" [selected] 200,36 24x24 (number, role, title, state, top-left "
       "corner, size), about a third of the text.",
       objectSchema(
           {{"pid", wholeNumber(1, 2147483647, "Observe only this process instead of the frontmost application.")},
            {"format",
             {{"type", "string"},
              {"enum", json::array({"json", "compact"})},
              {"default", "json"},
              {"description", "json: a JSON document; compact: one line per element"}}},
            {kMaxImageSizeArgument, maxImageSize()}}),
       true, Answer::Elements, observe, Pointing::None, ""});
  tools.push_back(
      {"screenshot", "Take a screenshot",
       "A picture of the whole main display, without badges. The text part gives the display's size in screen "
       "points and the picture's scale. The input tools always take screen points, never picture pixels: when "
       "the picture was scaled down, multiply pixel positions by the scale the text gives. Use observe for the "
       "positions of controls and zoom for a close look at a region.",
       objectSchema({{kMaxImageSizeArgument, maxImageSize()}}), true, Answer::Screen, screenshot, Pointing::None, ""});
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
       true, Answer::Region, zoom, Pointing::None, ""});
  tools.push_back(
      {"click", "Click",
       "Click at a point on the screen: the center of an element that observe listed (element: its number), or x "
       "and y in screen points. button back or forward presses the mouse's side buttons (history back and forward "
       "in browsers and file managers). with holds modifier keys during the click: shift+click extends a "
       "selection, ctrl+click adds an item to it. hold_seconds keeps the button down that long, for long presses. "
       "The answer names the element clicked; observe again to see what changed.",
       pointingSchema("Where to click",
                      {{"hold_seconds", holdSeconds("How long to hold the button down; a short press when left out")},
                       {"button", buttonChoice({"left", "back", "forward"}, "The mouse button; left when left out")},
                       {"with", modifiers("during the click")}}),
       false, Answer::CommandOutput, click, Pointing::Required, "clicked"});
  tools.push_back({"double_click", "Double-click",
                   "Double-click at an element that observe listed (element: its number) or at x and y in screen "
                   "points: opens files and icons, selects a word in text. with holds modifier keys meanwhile.",
                   pointingSchema("Where to double-click", {{"with", modifiers("during the clicks")}}), false,
                   Answer::CommandOutput, clickOfKind<kDoubleClick>, Pointing::Required, "double-clicked"});
  tools.push_back({"triple_click", "Triple-click",
                   "Triple-click at an element that observe listed (element: its number) or at x and y in screen "
                   "points: selects a whole line or paragraph of text. with holds modifier keys meanwhile.",
                   pointingSchema("Where to triple-click", {{"with", modifiers("during the clicks")}}), false,
                   Answer::CommandOutput, clickOfKind<kTripleClick>, Pointing::Required, "triple-clicked"});
  tools.push_back({"right_click", "Right-click",
                   "Right-click at an element that observe listed (element: its number) or at x and y in screen "
                   "points, usually to open a context menu; call observe afterwards to see the menu's items. with "
                   "holds modifier keys meanwhile.",
                   pointingSchema("Where to right-click", {{"with", modifiers("during the click")}}), false,
                   Answer::CommandOutput, clickOfKind<kRightClick>, Pointing::Required, "right-clicked"});
  tools.push_back({"middle_click", "Middle-click",
                   "Middle-click (press the wheel) at an element that observe listed (element: its number) or at x "
                   "and y in screen points: opens a link in a new tab, closes a tab, pastes the primary selection "
                   "on Linux. with holds modifier keys meanwhile.",
                   pointingSchema("Where to middle-click", {{"with", modifiers("during the click")}}), false,
                   Answer::CommandOutput, clickOfKind<kMiddleClick>, Pointing::Required, "middle-clicked"});
  tools.push_back({"move", "Move the pointer",
                   "Move the mouse pointer to an element that observe listed (element: its number) or to x and y in "
                   "screen points, without clicking: shows tooltips and hover menus, and moves a held button (see "
                   "mouse_down).",
                   pointingSchema("Where to move the pointer", json::object()), false, Answer::CommandOutput, move,
                   Pointing::Required, "moved the pointer to"});
  tools.push_back({"cursor_position", "Pointer position",
                   "Where the mouse pointer is, in screen points: {\"x\":...,\"y\":...}.", objectSchema(json::object()),
                   true, Answer::CommandOutput, cursorPosition, Pointing::None, ""});
  tools.push_back(
      {"mouse_down", "Press a mouse button",
       "Press a mouse button at x and y in screen points and keep it down until mouse_up. Between the two, move "
       "drags what was pressed along, for drags that drag cannot do (watching the screen on the way, or several "
       "moves). Always end with mouse_up.",
       objectSchema({{"x", coordinate("Horizontal position in screen points")},
                     {"y", coordinate("Vertical position in screen points")},
                     {"button", buttonChoice({"left", "right", "middle"}, "The button; left when left out")}},
                    {"x", "y"}),
       false, Answer::CommandOutput, buttonPress<kMouseDown>, Pointing::None, ""});
  tools.push_back(
      {"mouse_up", "Release a mouse button",
       "Move to x and y in screen points and release the mouse button that mouse_down pressed there: "
       "ends the drag at that point.",
       objectSchema({{"x", coordinate("Horizontal position in screen points")},
                     {"y", coordinate("Vertical position in screen points")},
                     {"button", buttonChoice({"left", "right", "middle"}, "The button; left when left out")}},
                    {"x", "y"}),
       false, Answer::CommandOutput, buttonPress<kMouseUp>, Pointing::None, ""});
  tools.push_back(
      {"type", "Type text",
       "Type text as a person typing would: any Unicode text, and a line feed presses Return. With element (a "
       "number from observe) or x and y, it clicks there first to focus the field, and the answer names what "
       "was clicked; without, the text goes to the element that has the keyboard focus. To replace a field's "
       "text, select it first with key ctrl+a. Use key for shortcuts and special keys.",
       pointingSchema("Where to click before typing",
                      {{"text",
                        {{"type", "string"},
                         {"minLength", 1},
                         {"maxLength", kMaxTypedCharacters},
                         {"description", "The text to type"}}}},
                      {"text"}),
       false, Answer::CommandOutput, type, Pointing::Optional, "clicked"});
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
       false, Answer::CommandOutput, key, Pointing::None, ""});
  tools.push_back(
      {"hold_key", "Hold keys down",
       "Hold one key or key combination down for a number of seconds, then release it: for games, key repeat, "
       "and controls that act while a key is held. keys is written as for key (such as shift, right or ctrl+a).",
       objectSchema({{"keys",
                      {{"type", "string"},
                       {"minLength", 1},
                       {"maxLength", 200},
                       {"description", "The key or combination, such as right or ctrl+shift"}}},
                     {"seconds",
                      {{"type", "number"},
                       {"exclusiveMinimum", 0},
                       {"maximum", kMaxHoldSeconds},
                       {"description", "How long to hold, in seconds"}}}},
                    {"keys", "seconds"}),
       false, Answer::CommandOutput, holdKey, Pointing::None, ""});
  tools.push_back(
      {"scroll", "Scroll",
       "Scroll up, down, left or right by steps of 3 lines with the pointer over an element that observe listed "
       "(element: its number), or at x and y in screen points, or at the center of the screen when neither is "
       "given. The pointer moves there first, so name the list or page to scroll. with holds modifier keys "
       "meanwhile (ctrl zooms in many applications).",
       pointingSchema("Where to scroll",
                      {{"direction",
                        {{"type", "string"},
                         {"enum", json::array({"up", "down", "left", "right"})},
                         {"description", "Which way"}}},
                       {"steps", withDefault(wholeNumber(0, kMaxScrollSteps, "How many steps of 3 lines"), 3)},
                       {"with", modifiers("while scrolling")}},
                      {"direction"}),
       false, Answer::CommandOutput, scroll, Pointing::Optional, "scrolled"});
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
                     {"hold_seconds", holdSeconds("How long to hold the button at the start before moving")},
                     {"with", modifiers("during the drag (ctrl copies instead of moving in file managers)")}},
                    {"from_x", "from_y", "to_x", "to_y"}),
       false, Answer::CommandOutput, drag, Pointing::None, ""});
  tools.push_back(
      {"wait_still", "Wait until the screen is still",
       "Wait until the screen, or one region of it, stops changing: after an action that starts an animation, a "
       "page load or a progress bar, before observing. Answers deskhand's report as JSON; a tool error when the "
       "screen did not settle within the timeout.",
       objectSchema(
           {{"timeout_seconds",
             {{"type", "number"},
              {"exclusiveMinimum", 0},
              {"maximum", kMaxWaitSeconds},
              {"description", "How long to wait at most, in seconds; deskhand's default when left out"}}},
            {"quiet_ms", wholeNumber(1, kMaxQuietMs,
                                     "How many milliseconds without a change count as still; deskhand's default when "
                                     "left out")},
            {"region",
             [] {
               json region = objectSchema({{"x", coordinate("Left edge in screen points")},
                                           {"y", coordinate("Top edge in screen points")},
                                           {"width", extent("Width in screen points")},
                                           {"height", extent("Height in screen points")}},
                                          {"x", "y", "width", "height"});
               region["description"] = "Watch only this part of the screen; the whole screen when left out";
               return region;
             }()}}),
       true, Answer::CommandOutput, waitStill, Pointing::None, ""});
  tools.push_back(
      {"activate", "Activate an application",
       "Bring an application to the front with its windows, launching it when it is not running. app is "
       "its name as the desktop shows it (such as Calculator), its desktop entry or its program name.",
       objectSchema(
           {{"app",
             {{"type", "string"}, {"minLength", 1}, {"maxLength", 1000}, {"description", "The application's name"}}}},
           {"app"}),
       false, Answer::CommandOutput, activate, Pointing::None, ""});
  tools.push_back({"read_clipboard", "Read the clipboard",
                   "Read the clipboard. Answers {\"content\":\"text\",\"text\":\"...\"} when it holds text, otherwise "
                   "only what it holds: {\"content\":\"empty\"}, \"files\", \"image\" or \"other\".",
                   objectSchema(json::object()), true, Answer::CommandOutput, readClipboard, Pointing::None, ""});
  tools.push_back({"audio_devices", "Default audio devices",
                   "The default audio output and input devices by the names a mixer shows: "
                   "{\"output\":\"...\",\"input\":\"...\"}, a name being empty when unknown.",
                   objectSchema(json::object()), true, Answer::CommandOutput, audioDevices, Pointing::None, ""});
  tools.push_back({"set_audio_devices", "Set the default audio devices",
                   "Make the named devices the default audio output and input. Both names are the ones "
                   "audio_devices and a mixer show; both are checked before anything changes.",
                   objectSchema({{"output", {{"type", "string"}, {"minLength", 1}, {"description", "Output device"}}},
                                 {"input", {{"type", "string"}, {"minLength", 1}, {"description", "Input device"}}}},
                                {"output", "input"}),
                   false, Answer::CommandOutput, setAudioDevices, Pointing::None, ""});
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

namespace {

bool holdsNul(const json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_structured())
    for (const json& member : value)
      if (holdsNul(member)) return true;
  return false;
}

std::string decimal(double value) { return fmt::format("{}", value); }

}  // namespace

std::optional<std::string> argumentProblem(const Tool& tool, const json& args) {
  if (holdsNul(args)) return "text arguments must not contain the NUL character";
  const bool element = args.contains("element");
  const bool point = args.contains("x");  // the schema has made sure y comes with it
  if (element && point) return "give element or x and y, not both";
  if (tool.pointing == Pointing::Required && !element && !point)
    return "give element (a number from observe) or x and y";
  return std::nullopt;
}

std::vector<Invocation> callInvocations(const Tool& tool, const json& args, const std::string& picturePath) {
  std::vector<Invocation> runs;
  // Typing at a point: a click there gives the field the focus first.
  if (tool.name == "type" && args.contains("x"))
    runs.push_back(deskhand({"click", number(args["x"]), number(args["y"])}));
  runs.push_back(tool.invocation(args, picturePath));
  return runs;
}

std::string actionSummary(const Tool& tool, const json& args, const std::string& target, double x, double y) {
  const std::string where = fmt::format("{}{}at ({}, {})", target, target.empty() ? "" : " ", decimal(x), decimal(y));
  if (tool.name == "scroll")
    return fmt::format("{} {} {} steps {}{}{}", tool.done, args["direction"].get<std::string>(),
                       std::llround(args.value("steps", json(3)).get<double>()), target.empty() ? "" : "over ", where,
                       args.contains("with") ? " holding " + args["with"].get<std::string>() : "");
  std::string text = fmt::format("{} {}", tool.done, where);
  if (args.value("button", "left") != "left" && tool.name == "click")
    text += fmt::format(" with the {} button", args["button"].get<std::string>());
  if (args.contains("with")) text += " holding " + args["with"].get<std::string>();
  if (args.contains("hold_seconds")) text += fmt::format(" for {} s", decimal(args["hold_seconds"].get<double>()));
  if (tool.name == "type") {
    std::size_t characters = 0;
    for (unsigned char c : args["text"].get_ref<const std::string&>()) characters += (c & 0xC0) != 0x80;
    text += fmt::format(", then typed {} character{}", characters, characters == 1 ? "" : "s");
  }
  return text;
}

}  // namespace mcp
