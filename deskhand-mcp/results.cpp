#include "deskhand-mcp/results.h"

#include <fmt/format.h>
#include <sys/wait.h>

#include <optional>

#include "deskhand-mcp/child.h"
#include "deskhand-mcp/elements.h"
#include "deskhand-mcp/picture.h"

namespace mcp {

using nlohmann::json;

namespace {

json textContent(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

json imageContent(const Picture& picture) {
  return {{"type", "image"}, {"data", base64(picture.png)}, {"mimeType", "image/png"}};
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\r\n";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string decimal(double value) { return fmt::format("{:.6g}", value); }

// How picture pixels relate to screen points, for the text beside a picture.
std::string scaleNote(const Picture& picture) {
  if (picture.width == picture.sourceWidth && picture.height == picture.sourceHeight)
    return fmt::format("The picture is {} x {} pixels, one pixel per screen point.", picture.width, picture.height);
  return fmt::format(
      "The picture was scaled down to {} x {} pixels: one pixel is {} screen points, so multiply positions in the "
      "picture by {} to get screen points.",
      picture.width, picture.height, decimal(double(picture.sourceWidth) / picture.width),
      decimal(double(picture.sourceWidth) / picture.width));
}

// The message of a failed run: deskhand's {"error": ...} answer, or soundpick's line on standard error,
// or how the program ended.
std::string failureMessage(const RunOutcome& outcome) {
  std::string message;
  json answer = json::parse(outcome.out, nullptr, false);
  if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
    message = answer["error"].get<std::string>();
  std::string err = trimmed(outcome.err);
  // A command whose failure is a report of its own (wait-still that saw no quiet moment) is passed on.
  std::string out = trimmed(outcome.out);
  if (message.empty() && !out.empty() && out.size() <= 10000) message = out;
  if (message.empty()) {
    message = err.empty() ? fmt::format("{} {}", outcome.command, describeWaitStatus(outcome.waitStatus)) : err;
  } else if (!err.empty() && err.size() <= 1000) {
    message += "\n" + err;  // such as the name of an unknown key
  }
  return message;
}

std::optional<Picture> picture(const std::string& path, int maxImageSize, std::string& problem) {
  std::optional<Picture> loaded = loadPicture(path, maxImageSize);
  if (!loaded) problem = "the picture deskhand wrote could not be read";
  return loaded;
}

// One element a line: 7 button "Bold" [selected] 200,36 24x24, after a line that says how to read them.
std::string compactElements(const std::vector<ObservedElement>& elements, const Picture& shot) {
  std::string text = fmt::format(
      "Screen {}x{} points; picture {}x{} pixels (points per pixel: {}). {} elements, one a line: number role "
      "\"title\" [state] x,y widthxheight (top-left corner and size in screen points). Act on one with element: "
      "its number.\n",
      shot.sourceWidth, shot.sourceHeight, shot.width, shot.height, decimal(double(shot.sourceWidth) / shot.width),
      elements.size());
  for (const ObservedElement& element : elements) text += compactLine(element) + "\n";
  return text;
}

json elementsResult(const json& args, const RunOutcome& outcome, const std::string& path, int maxImageSize) {
  json answer = json::parse(outcome.out, nullptr, false);
  if (!answer.is_object() || !answer.contains("elements") || !answer["elements"].is_array())
    return toolError("deskhand observe answered something that is not an element list");
  std::string problem;
  std::optional<Picture> shot = picture(path, maxImageSize, problem);
  if (!shot) return toolError(problem);
  if (args.value("format", "json") == "compact") {
    std::optional<std::vector<ObservedElement>> elements = readObservedElements(outcome.out);
    return {{"content", json::array({textContent(compactElements(*elements, *shot)), imageContent(*shot)})},
            {"isError", false}};
  }
  // One element a line, each with its center, so that a model reads the list easily and needs no sums.
  std::string text = "{\"elements\":[";
  bool first = true;
  for (json element : answer["elements"]) {
    if (element.is_object() && element.contains("x") && element["x"].is_number() && element["width"].is_number() &&
        element["y"].is_number() && element["height"].is_number()) {
      element["center"] = {
          {"x", element["x"].get<double>() + element["width"].get<double>() / 2},
          {"y", element["y"].get<double>() + element["height"].get<double>() / 2},
      };
    }
    text += first ? "\n" : ",\n";
    text += element.dump(-1, ' ', false, json::error_handler_t::replace);
    first = false;
  }
  json picture = {
      {"width", shot->width}, {"height", shot->height}, {"points_per_pixel", double(shot->sourceWidth) / shot->width}};
  json screen = {{"width", shot->sourceWidth}, {"height", shot->sourceHeight}};
  text += fmt::format("\n],\"screen\":{},\"picture\":{}}}", screen.dump(), picture.dump());
  return {{"content", json::array({textContent(text), imageContent(*shot)})}, {"isError", false}};
}

json screenResult(const std::string& path, int maxImageSize) {
  std::string problem;
  std::optional<Picture> shot = picture(path, maxImageSize, problem);
  if (!shot) return toolError(problem);
  std::string text = fmt::format("Screenshot of the main display, {} x {} screen points. {}", shot->sourceWidth,
                                 shot->sourceHeight, scaleNote(*shot));
  return {{"content", json::array({textContent(text), imageContent(*shot)})}, {"isError", false}};
}

json regionResult(const json& args, const std::string& path, int maxImageSize) {
  std::string problem;
  std::optional<Picture> shot = picture(path, maxImageSize, problem);
  if (!shot) return toolError(problem);
  // The picture holds the part of the region on the screen, one pixel per point before any scaling.
  const double x = args["x"].get<double>();
  const double y = args["y"].get<double>();
  const int grid = args.value("grid", 3);
  const double cellWidth = double(shot->sourceWidth) / grid;
  const double cellHeight = double(shot->sourceHeight) / grid;
  std::string text = fmt::format(
      "Region from ({}, {}), {} x {} screen points, with a {} x {} grid: each cell is {} x {} points, and the "
      "center of cell RrCc is at ({} + (c - 0.5) * {}, {} + (r - 0.5) * {}) in screen points. {}",
      decimal(x), decimal(y), shot->sourceWidth, shot->sourceHeight, grid, grid, decimal(cellWidth),
      decimal(cellHeight), decimal(x), decimal(cellWidth), decimal(y), decimal(cellHeight), scaleNote(*shot));
  return {{"content", json::array({textContent(text), imageContent(*shot)})}, {"isError", false}};
}

}  // namespace

json toolError(const std::string& message) {
  return {{"content", json::array({textContent(message)})}, {"isError", true}};
}

json runResult(const Tool& tool, const json& args, const RunOutcome& outcome, const std::string& picturePath,
               int maxImageSize) {
  bool succeeded = WIFEXITED(outcome.waitStatus) && WEXITSTATUS(outcome.waitStatus) == 0;
  if (!succeeded) return toolError(failureMessage(outcome));
  switch (tool.answer) {
    case Answer::Elements:
      return elementsResult(args, outcome, picturePath, maxImageSize);
    case Answer::Screen:
      return screenResult(picturePath, maxImageSize);
    case Answer::Region:
      return regionResult(args, picturePath, maxImageSize);
    case Answer::CommandOutput:
      break;
  }
  std::string text = trimmed(outcome.out);
  return {{"content", json::array({textContent(text.empty() ? "{\"success\":true}" : text)})}, {"isError", false}};
}

}  // namespace mcp
