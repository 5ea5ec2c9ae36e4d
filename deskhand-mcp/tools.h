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

struct Tool {
  std::string name;
  std::string title;
  std::string description;
  nlohmann::json inputSchema;
  bool readOnly = false;
  Answer answer = Answer::CommandOutput;
  // Builds the run from arguments that passed the schema; a picture-taking tool writes to picturePath.
  Invocation (*invocation)(const nlohmann::json& args, const std::string& picturePath) = nullptr;
};

const std::vector<Tool>& toolTable();
const Tool* findTool(std::string_view name);

// The tool as tools/list describes it.
nlohmann::json toolListing(const Tool& tool);

// The name of the argument that asks for a smaller picture (longest side in pixels).
inline constexpr const char* kMaxImageSizeArgument = "max_image_size";

// The arguments must not carry a NUL character: no program argument can hold one.
std::optional<std::string> argumentProblem(const Invocation& invocation);

}  // namespace mcp
