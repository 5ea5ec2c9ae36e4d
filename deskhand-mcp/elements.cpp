#include "deskhand-mcp/elements.h"

#include <fmt/format.h>

#include <cmath>

namespace mcp {

using nlohmann::json;

namespace {

std::string stringMember(const json& element, const char* name) {
  auto member = element.find(name);
  return member != element.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// Control characters as JSON escapes, so that a state such as a multi-line value stays on its line.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::optional<std::vector<ObservedElement>> readObservedElements(const std::string& answer) {
  json document = json::parse(answer, nullptr, false);
  if (!document.is_object() || !document.contains("elements") || !document["elements"].is_array()) return std::nullopt;
  std::vector<ObservedElement> elements;
  for (const json& item : document["elements"]) {
    if (!item.is_object()) continue;
    bool complete = item.contains("number") && item["number"].is_number_integer();
    for (const char* name : {"x", "y", "width", "height"})
      complete = complete && item.contains(name) && item[name].is_number();
    if (!complete) continue;
    elements.push_back({item["number"].get<long long>(), stringMember(item, "role"), stringMember(item, "title"),
                        stringMember(item, "state"), item["x"].get<double>(), item["y"].get<double>(),
                        item["width"].get<double>(), item["height"].get<double>()});
  }
  return elements;
}

std::string roleWord(const std::string& role) {
  std::string word = role.rfind("AX", 0) == 0 ? role.substr(2) : role;
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return word.empty() ? "element" : word;
}

std::string elementLabel(const ObservedElement& element) {
  return fmt::format("{} {} {}", element.number, roleWord(element.role), quoted(element.title));
}

std::string compactLine(const ObservedElement& element) {
  std::string line = elementLabel(element);
  if (!element.state.empty()) line += fmt::format(" [{}]", oneLine(element.state));
  line += fmt::format(" {},{} {}x{}", std::llround(element.x), std::llround(element.y), std::llround(element.width),
                      std::llround(element.height));
  return line;
}

TargetLookup findTarget(const Session& session, const json& args) {
  if (!args.contains("element")) {
    if (!args.contains("x") || !args.contains("y")) return {};
    return {PointTarget{args["x"].get<double>(), args["y"].get<double>(), std::nullopt}, ""};
  }
  const long long number = std::llround(args["element"].get<double>());
  if (!session.elements)
    return {std::nullopt, fmt::format("There is no element {}: no observe has listed elements yet. Call observe, then "
                                      "use the numbers it lists.",
                                      number)};
  for (const ObservedElement& element : *session.elements)
    if (element.number == number)
      return {PointTarget{element.x + element.width / 2, element.y + element.height / 2, element}, ""};
  const std::size_t count = session.elements->size();
  const std::string listed = count == 0   ? "the last observe listed no elements"
                             : count == 1 ? "the last observe listed only element 1"
                                          : fmt::format("the last observe listed elements 1 to {}", count);
  return {std::nullopt,
          fmt::format("There is no element {}: {}. Call observe again and use the numbers it lists.", number, listed)};
}

}  // namespace mcp
