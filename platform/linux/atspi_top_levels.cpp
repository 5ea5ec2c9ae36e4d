// An application's top-levels that are on screen, each paired with the window that shows it
// (window_placement.h): the pairing gives AXRaise its window, GTK 4's extents their offset and a scaled
// toolkit's extents their factor.
#include <atspi/atspi-constants.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "platform/linux/atspi_elements.h"
#include "platform/linux/window_placement.h"
#include "platform/linux/windows.h"

namespace platform::ax {
namespace {

// Children looked at for where a frame's content starts; the content comes first in every toolkit seen.
constexpr std::size_t kInsetChildren = 8;
// Containers as large as the whole frame looked through for its content (Chromium wraps its content in two).
constexpr int kSpanningLevels = 3;

// Where the content of a frame starts inside it, from its first children's extents: the least left and
// top edge among those that are placed. Asked only of frames larger than their window, the ones that
// count a client-side shadow: GTK 3 draws its window's content (the header bar, the menu bar) inside the
// shadow, whose top edge is not the bottom's (23 and 29 points on a floating window). Where every placed
// child covers the whole frame, shadow included, the first one's children tell instead: Chromium's
// content lies two such containers down, and its shadow is uneven too (16, 10 at the top, 32 at the
// bottom under KWin). Read apart from the walk's cache, before the frame's children have their offsets.
std::optional<std::pair<double, double>> contentInset(const AXElementData& frame, const desktop::TopLevelFacts& facts) {
  atspi::ObjectRef parent = frame.ref;
  for (int level = 0; level <= kSpanningLevels; ++level) {
    Reply list = ask(frame.pid, atspi::childrenRequest(parent));
    if (list.status != atspi::CallStatus::ok) return std::nullopt;
    std::vector<atspi::ObjectRef> refs = atspi::objectRefsOf(list.value.get());
    if (refs.size() > kInsetChildren) refs.resize(kInsetChildren);
    std::vector<Request> requests;
    for (const atspi::ObjectRef& ref : refs) requests.push_back(extentsRequest(ref));
    std::optional<std::pair<double, double>> inset;
    std::optional<atspi::ObjectRef> spanning;
    bool allSpan = true;
    const std::vector<Reply> replies = askAll(frame.pid, requests);
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const std::optional<Extents> r = extentsFrom(replies[i]);
      if (!r || r->x < 0 || r->y < 0 || r->width <= 0 || r->height <= 0) continue;
      if (!inset) inset = {r->x, r->y};
      inset->first = std::min(inset->first, r->x);
      inset->second = std::min(inset->second, r->y);
      const bool spans = r->x == facts.x && r->y == facts.y && r->width == facts.width && r->height == facts.height;
      if (spans && !spanning) spanning = refs[i];
      allSpan = allSpan && spans;
    }
    if (!inset || !allSpan) return inset;
    parent = *spanning;
  }
  return std::nullopt;
}

// A frame larger than a window of its process that places its extents relative to its surface: the
// frame counts a shadow the window leaves out.
bool largerThanItsWindow(const desktop::TopLevelFacts& facts, const std::vector<desktop::ClientWindow>& windows) {
  if (!facts.width || !facts.height) return false;
  for (const desktop::ClientWindow& w : windows)
    if (w.surfaceRelative && *facts.width > w.width && *facts.height > w.height) return true;
  return false;
}

}  // namespace

// The application's top-levels that are on screen (main windows, dialogs, file choosers, alerts, menus,
// whatever role the toolkit gives them), the active one first, each placed on the screen.
std::optional<AXValueList> topLevelsOf(const AXElementData& app) {
  auto children = childrenOf(app);
  if (!children) return std::nullopt;
  const ToolkitFacts toolkit = toolkitOf(app.pid);
  std::vector<desktop::TopLevelFacts> facts;
  for (const AXValue& child : *children) {
    const AXElementData& data = *std::get<AXUIElement>(child.data);
    desktop::TopLevelFacts f;
    f.name = nameOf(data).value_or("");
    if (const Extents* r = extentsOf(data); r && r->x != kNoPosition) {
      f.x = r->x;
      f.y = r->y;
      f.width = r->width;
      f.height = r->height;
    }
    facts.push_back(std::move(f));
  }
  if (hung(app)) return std::nullopt;
  const std::vector<desktop::ClientWindow> windows = desktop::windowsOf(app.pid);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (!largerThanItsWindow(facts[i], windows)) continue;
    if (auto inset = contentInset(*std::get<AXUIElement>((*children)[i].data), facts[i])) {
      facts[i].contentLeft = inset->first;
      facts[i].contentTop = inset->second;
    }
  }
  auto placements = desktop::placeTopLevels(facts, windows, toolkit.gtk4);
  desktop::placeOnPopups(facts, desktop::popupsOf(app.pid), placements);
  const desktop::WindowId active = desktop::activeWindow();
  AXValueList shown;
  for (std::size_t i = 0; i < children->size(); ++i) {
    auto& data = mutableData(std::get<AXUIElement>((*children)[i].data));
    auto states = statesOf(data);
    if (!states) continue;
    // GTK 4 marks no top-level SHOWING but its main window; the X window it is paired with decides.
    const bool onScreen = contains(*states, ATSPI_STATE_SHOWING) ||
                          (toolkit.gtk4 && placements[i].sureMatch && contains(*states, ATSPI_STATE_VISIBLE));
    if (!onScreen) continue;
    data.window = placements[i].window;
    data.scale = placements[i].scale;
    data.offsetX = placements[i].offsetX;
    data.offsetY = placements[i].offsetY;
    const bool isActive =
        (active != desktop::kNoWindow && data.window == active) || contains(*states, ATSPI_STATE_ACTIVE);
    if (isActive) {
      shown.insert(shown.begin(), std::move((*children)[i]));
    } else {
      shown.push_back(std::move((*children)[i]));
    }
  }
  return shown;
}

}  // namespace platform::ax
