#include "deskhand/observe/tree_walk.h"

#include <optional>

#include "deskhand/observe/attributes.h"
#include "deskhand/observe/labels.h"
#include "deskhand/observe/roles.h"

namespace deskhand {

namespace {

// Containers and groups covering more than this share of the screen are layout, not controls.
constexpr double kContainerAreaShare = 0.25;
// Less of an element than this shows (in either direction) and no one can see or hit it: a collapsed
// section's 1x1 check box, a row scrolled all but out of view.
constexpr double kMinVisibleExtent = 3;

// What the ancestors of an element decide for it.
struct WalkContext {
  std::optional<platform::Rect> clip;  // what its window and scrolled parents leave in view
  std::int32_t table = 0;              // the nearest table, outline or grid above it, 0 for none
  bool outline = false;                // that is an outline
};

std::int32_t nextTableId() {
  static std::int32_t serial = 0;
  return ++serial;
}

bool prunedWhenOffScreen(const std::string& role) {
  return role == "AXWindow" || role == "AXScrollArea" || role == "AXGroup";
}

bool popsUp(const std::string& role) {
  return role == "AXMenu" || role == "AXMenuBarItem" || role == "AXMenuItem" || role == "AXMenuButton" ||
         role == "AXPopUpButton" || role == "AXComboBox";
}

// The part of a frame its ancestors leave in view; the whole frame when nothing clips it.
platform::Rect visiblePart(platform::Rect frame, const WalkContext& context) {
  return context.clip ? platform::rectIntersection(frame, *context.clip) : platform::rectStandardize(frame);
}

// An item without an action counts when a user can select it or move the focus to it.
bool selectableItem(const platform::AXUIElement& element, const std::string& role) {
  if (!itemRoles().contains(role)) return false;
  return axGetBool(element, "AXSelectable").value_or(false) || axGetBool(element, "AXFocusable").value_or(false);
}

// Decides whether this one element is collected, and answers what its children inherit; nothing when
// its subtree is skipped.
std::optional<WalkContext> visitElement(const platform::AXUIElement& element, std::vector<RawElement>& into,
                                        platform::Rect cgBounds, const WalkContext& context) {
  // Reads are ordered to reject early: each one is a round trip into the target application.
  if (axGetBool(element, "AXHidden").value_or(false)) return std::nullopt;

  auto frame = getPositionAndSize(element);
  if (!frame || !(platform::rectGetWidth(*frame) > 0) || !(platform::rectGetHeight(*frame) > 0)) return context;

  if (!platform::rectIntersectsRect(*frame, cgBounds)) {
    // An off-screen window (another display) or scrolled-away pane holds nothing visible.
    if (prunedWhenOffScreen(axGetString(element, "AXRole"))) return std::nullopt;
    return context;
  }

  std::string role = axGetString(element, "AXRole");
  const platform::Rect visible = visiblePart(*frame, context);
  WalkContext inner = context;
  // A window (a menu and a popover are windows of their own) is its own view; a scroll area or a web
  // page shows its content only within itself, and only as far as its own parents show it.
  if (role == "AXWindow") inner.clip = platform::rectStandardize(*frame);
  // What a menu or a pop-up button holds pops up over or beyond its window.
  if (popsUp(role)) inner.clip.reset();
  if (role == "AXScrollArea" || role == "AXWebArea") inner.clip = visible;
  if (role == "AXTable" || role == "AXOutline" || role == "AXGrid") {
    inner.table = nextTableId();
    inner.outline = role == "AXOutline";
  }

  if (platform::rectGetWidth(visible) < kMinVisibleExtent || platform::rectGetHeight(visible) < kMinVisibleExtent) {
    // Scrolled or cut out of its window's view: a pane there holds nothing a user can see.
    if (context.clip && !platform::rectIntersectsRect(*frame, *context.clip) && prunedWhenOffScreen(role))
      return std::nullopt;
    return inner;
  }

  bool item = false;
  if (!clickableRoles().contains(role) && !isActionable(element)) {
    if (!selectableItem(element, role)) return inner;
    item = true;
  }

  double area = platform::rectGetWidth(*frame) * platform::rectGetHeight(*frame);
  double screenArea = platform::rectGetWidth(cgBounds) * platform::rectGetHeight(cgBounds);
  if ((containerRoles().contains(role) || role == "AXGroup") && area > kContainerAreaShare * screenArea) return inner;

  if (axGetBool(element, "AXEnabled") == std::optional<bool>(false)) return inner;

  // A cell that holds a check box's value is clicked on its own; any other cell stands for its row.
  const bool rowCell = cellRoles().contains(role) && (item || !axGetInt(element, "AXValue"));
  std::string label = readLabel(element, role);
  into.push_back(
      RawElement{element, std::move(role), std::move(label), visible, context.table, context.outline, rowCell});
  return inner;
}

void walk(const platform::AXUIElement& element, std::vector<RawElement>& into, int depth, int maxDepth,
          platform::Rect cgBounds, const WalkContext& context) {
  if (depth > maxDepth) return;
  auto inner = visitElement(element, into, cgBounds, context);
  if (!inner) return;
  // The child list is this level's temporary: it is released when this level returns, so the
  // references of a large tree do not pile up until the whole walk ends.
  auto children = axGetElements(element, "AXChildren");
  if (!children) return;
  for (const auto& child : *children) walk(child, into, depth + 1, maxDepth, cgBounds, *inner);
}

}  // namespace

void walkAXTree(const platform::AXUIElement& element, std::vector<RawElement>& into, int depth, int maxDepth,
                platform::Rect cgBounds) {
  walk(element, into, depth, maxDepth, cgBounds, WalkContext{});
}

}  // namespace deskhand
