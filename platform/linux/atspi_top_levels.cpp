// An application's top-levels that are on screen, each paired with the window that shows it
// (window_placement.h): the pairing gives AXRaise its window and GTK 4's extents their offset.
#include <atspi/atspi-constants.h>

#include <utility>
#include <variant>

#include "platform/linux/atspi_elements.h"
#include "platform/linux/window_placement.h"
#include "platform/linux/windows.h"

namespace platform::ax {

// The application's top-levels that are on screen (main windows, dialogs, file choosers, alerts, menus,
// whatever role the toolkit gives them), the active one first, each placed on the X screen.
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
  const auto placements = desktop::placeTopLevels(facts, desktop::windowsOf(app.pid), toolkit.gtk4);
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
