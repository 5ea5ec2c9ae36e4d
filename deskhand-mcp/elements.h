// The elements of the most recent observe, which later calls name by number, and the compact text that
// lists them one a line.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mcp {

struct ObservedElement {
  long long number = 0;
  std::string role;  // as deskhand names it: AXButton, AXCheckBox, ...
  std::string title;
  std::string state;
  double x = 0, y = 0, width = 0, height = 0;  // frame in screen points
};

// What a connection carries from one call to the next. stdio has one connection; a transport with
// several keeps one of these per session.
struct Session {
  // The elements of the most recent observe; none before the first one, or after one that listed nothing
  // (failed, stopped or cancelled), so that a number never points into an older screen.
  std::optional<std::vector<ObservedElement>> elements;
};

// The elements of deskhand observe's answer, or nothing when it is not an element list.
std::optional<std::vector<ObservedElement>> readObservedElements(const std::string& answer);

// "button" for AXButton: the role without its AX prefix, lower-cased; "element" when there is none.
std::string roleWord(const std::string& role);

// 7 button "Bold": the number, role word and quoted title, as answers name an element.
std::string elementLabel(const ObservedElement& element);

// One line: 7 button "Bold" [selected] 200,36 24x24 (no brackets without a state; coordinates rounded).
std::string compactLine(const ObservedElement& element);

struct PointTarget {
  double x = 0, y = 0;
  std::optional<ObservedElement> element;  // when the call named one
};

// Where a call with x and y, or with element, acts: the point, or the centre of the element's frame
// in the session's list. Nothing when the call names neither; the error says to observe again when the
// number is not in the list.
struct TargetLookup {
  std::optional<PointTarget> target;
  std::string error;
};
TargetLookup findTarget(const Session& session, const nlohmann::json& args);

}  // namespace mcp
