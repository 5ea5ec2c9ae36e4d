#include "deskhand/observe/labels.h"

#include <optional>

#include "common/unicode.h"
#include "deskhand/observe/attributes.h"

namespace deskhand {

namespace {

// A string value is cut before its characters are counted, so a long document is never counted whole.
constexpr std::size_t kValueLabelPrefix = 80;
constexpr std::size_t kLabelLimit = 60;
// How far below an unlabelled element a label is looked for: a button's label, or the label inside the
// boxes of a list item.
constexpr int kChildLabelDepth = 3;

// Children whose text is what their parent shows: labels, and the text cell inside a grid item.
bool textRole(const std::string& role) { return role == "AXStaticText" || role == "AXCell" || role == "AXTableCell"; }

bool lowerWordCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Text a user reads, or nothing when it is empty or an internal name.
std::optional<std::string> readable(std::string text) {
  if (text.empty() || internalName(text)) return std::nullopt;
  return text;
}

// A text value is what the user typed or reads there: taken as it is, identifiers included.
std::optional<std::string> stringValue(const platform::AXUIElement& element) {
  std::string value = text::graphemePrefix(axGetString(element, "AXValue"), kValueLabelPrefix);
  if (value.empty()) return std::nullopt;
  return value;
}

// What a label element says: its title, else its text.
std::optional<std::string> labelText(const platform::AXUIElement& label) {
  if (auto title = readable(axGetString(label, "AXTitle"))) return title;
  return stringValue(label);
}

std::optional<std::string> childLabel(const platform::AXUIElement& element, int depth) {
  auto children = axGetElements(element, "AXChildren");
  if (!children) return std::nullopt;
  for (const auto& child : *children) {
    if (textRole(axGetString(child, "AXRole"))) {
      if (auto text = labelText(child)) return text;
    }
  }
  if (depth + 1 >= kChildLabelDepth) return std::nullopt;
  for (const auto& child : *children) {
    if (auto text = childLabel(child, depth + 1)) return text;
  }
  return std::nullopt;
}

// Controls whose label is a separate element beside them: asked for only these, since the relation is
// one more round trip into the application.
bool labelledBeside(const std::string& role) {
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox" || role == "AXPopUpButton" ||
         role == "AXSlider" || role == "AXIncrementor" || role == "AXCheckBox" || role == "AXRadioButton";
}

std::optional<std::string> findLabel(const platform::AXUIElement& element, const std::string& role) {
  if (auto title = readable(axGetString(element, "AXTitle"))) return title;
  if (labelledBeside(role)) {
    if (auto labelledBy = axGetElement(element, "AXTitleUIElement")) {
      if (auto text = labelText(*labelledBy)) return text;
    }
  }
  // What is written on it comes before what a tooltip says of it.
  if (auto text = childLabel(element, 0)) return text;
  if (auto description = readable(axGetString(element, "AXDescription"))) return description;
  // Only a string value counts; a slider's number stays unlabelled.
  if (auto value = stringValue(element)) return value;
  return readable(axGetString(element, "AXHelp"));
}

}  // namespace

bool internalName(std::string_view text) {
  constexpr std::string_view kIconSuffix = "-symbolic";
  if (text.size() > kIconSuffix.size() && text.substr(text.size() - kIconSuffix.size()) == kIconSuffix &&
      text.find(' ') == std::string_view::npos)
    return true;
  bool separated = false;
  bool wordStart = true;
  for (char c : text) {
    if (c == '-' || c == '_') {
      if (wordStart) return false;  // "-x", "a--b": not words joined up
      separated = true;
      wordStart = true;
    } else if (lowerWordCharacter(c)) {
      wordStart = false;
    } else {
      return false;
    }
  }
  return separated && !wordStart;
}

std::string readLabel(const platform::AXUIElement& element, const std::string& role) {
  return text::truncateWithEllipsis(findLabel(element, role).value_or(std::string()), kLabelLimit);
}

}  // namespace deskhand
