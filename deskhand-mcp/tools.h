// The tools the server offers: names, descriptions and schemas for the model, and how each call becomes
// one run of deskhand or soundpick.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mcp {

enum class Program { Deskhand, Soundpick };

// How a successful run becomes the call's content.
enum class Answer {
  CommandOutput,  // the command's JSON answer as text
  Elements,       // observe: the element list as text and the annotated picture
  Screen,         // screenshot: the picture of the display
  Region,         // zoom: the picture of a region with its grid
};

// One run of a program: its arguments after the program name, and how long the action it asks for
// takes by itself (holds, drag steps, typing), which the call's time bound allows for on top.
struct Invocation {
  Program program = Program::Deskhand;
  std::vector<std::string> args;
  double actionSeconds = 0;
};

// Whether a tool acts at a point given as x and y or as the number of an observed element.
enum class Pointing {
  None,
  Required,  // one of the two
  Optional,  // one of the two or neither (scroll at the screen's centre, type where the focus is)
};

struct Tool {
  std::string name;
  std::string title;
  std::string description;
  nlohmann::json inputSchema;
  bool readOnly = false;
  Answer answer = Answer::CommandOutput;
  // Builds the run from arguments that passed the schema, with an element already turned into its x and y;
  // a picture-taking tool writes to picturePath.
  Invocation (*invocation)(const nlohmann::json& args, const std::string& picturePath) = nullptr;
  Pointing pointing = Pointing::None;
  // What a call did, in the past tense, before the element or point it acted on: "clicked".
  std::string done;
};

const std::vector<Tool>& toolTable();
const Tool* findTool(std::string_view name);

// The tool as tools/list describes it.
nlohmann::json toolListing(const Tool& tool);

// The name of the argument that asks for a smaller picture (longest side in pixels).
inline constexpr const char* kMaxImageSizeArgument = "max_image_size";

// What the schema cannot say about a call's arguments: a pointing tool takes element or x and y, not both,
// and no text may hold a NUL character (no program argument can).
std::optional<std::string> argumentProblem(const Tool& tool, const nlohmann::json& args);

// The runs a call becomes, one after the other, from arguments whose point is already x and y: one run,
// or for type at a point a click there first.
std::vector<Invocation> callInvocations(const Tool& tool, const nlohmann::json& args, const std::string& picturePath);

// The answer of a call that named its point: what it did and where, such as
// clicked 7 button "Bold" at (212, 48).
std::string actionSummary(const Tool& tool, const nlohmann::json& args, const std::string& target, double x, double y);

}  // namespace mcp
