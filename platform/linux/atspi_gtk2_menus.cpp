// GTK 2's open menus. GTK 2's accessibility (gail) keeps a menu's items below the menu bar's item, not
// in a top-level of their own, and never sets SHOWING on them: it shows an item only while its menu's
// item is SELECTED, a state it never sets. Their extents stay those of the last time they were shown. What
// does tell which menu is open is the Selection of the menu bar (its open menu) and of each open menu
// (its highlighted item, the open submenu when that has one), so an item counts as shown when every
// menu above it is the selected child of the one above that.
#include <atspi/atspi-constants.h>
#include <glib.h>

#include <map>
#include <utility>

#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"

namespace platform::ax {

namespace {

constexpr const char* kSelectionInterface = "org.a11y.atspi.Selection";

using RefKey = std::pair<std::string, std::string>;

RefKey keyOf(const atspi::ObjectRef& ref) { return {ref.bus, ref.path}; }

// A menu bar's or menu's selected child, asked once per process: one observe is one moment.
std::map<RefKey, std::optional<RefKey>>& selections() {
  static std::map<RefKey, std::optional<RefKey>> answers;
  return answers;
}

}  // namespace

void inheritMenuPath(const AXElementData& parent, AXElementData& child) {
  if (!parent.role.value || !toolkitOf(parent.pid).gtk2) return;
  if (*parent.role.value == ATSPI_ROLE_MENU_BAR) {
    child.menuPath = {parent.ref};
  } else if (*parent.role.value == ATSPI_ROLE_MENU && !parent.menuPath.empty()) {
    child.menuPath = parent.menuPath;
    child.menuPath.push_back(parent.ref);
  }
}

bool shownInOpenMenu(const AXElementData& e, std::uint64_t states) {
  // Below a menu bar's own items only: those are shown by their own state.
  if (e.menuPath.size() < 2 || !contains(states, ATSPI_STATE_VISIBLE)) return false;
  std::vector<Request> requests;
  std::vector<RefKey> asked;
  for (std::size_t i = 0; i + 1 < e.menuPath.size(); ++i) {
    const RefKey key = keyOf(e.menuPath[i]);
    if (selections().count(key)) continue;
    requests.push_back(
        atspi::method(e.menuPath[i], kSelectionInterface, "GetSelectedChild", g_variant_new("(i)", 0), "((so))"));
    asked.push_back(key);
  }
  std::vector<Reply> replies = askAll(e.pid, requests);
  for (std::size_t k = 0; k < replies.size(); ++k) {
    std::optional<RefKey> selected;
    if (replies[k].status == CallStatus::ok) {
      GVariant* so = g_variant_get_child_value(replies[k].value.get(), 0);
      if (auto ref = atspi::objectRefOf(so); ref && ref->path != atspi::kNullPath) selected = keyOf(*ref);
      g_variant_unref(so);
    }
    selections()[asked[k]] = selected;
  }
  for (std::size_t i = 0; i + 1 < e.menuPath.size(); ++i)
    if (selections()[keyOf(e.menuPath[i])] != keyOf(e.menuPath[i + 1])) return false;
  return true;
}

}  // namespace platform::ax
