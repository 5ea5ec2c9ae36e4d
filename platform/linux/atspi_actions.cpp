// The action names of elements: read on demand (the count, then every name in one batch), or read ahead
// for the children a walk will ask, riding along the batches of the subtree read-ahead.
#include <atspi/atspi-constants.h>
#include <glib.h>

#include <algorithm>
#include <functional>
#include <set>

#include "platform/display.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"
#include "platform/linux/atspi_roles.h"

namespace platform::ax {

namespace {

// Action names read of one element, at most.
constexpr gint32 kMaxActions = 64;

// The action count, then every name in one batch. (Action.GetActions would bring them in one call, but it
// answers the localized names, which GTK 3 leaves empty.)
std::optional<std::vector<std::string>> readActionNames(const AXElementData& e) {
  auto count = intProperty(e, atspi::kActionInterface, "NActions");
  if (!count) return std::nullopt;
  std::vector<Request> requests;
  for (gint32 i = 0; i < *count && i < kMaxActions; ++i)
    requests.push_back(atspi::method(e.ref, atspi::kActionInterface, "GetName", g_variant_new("(i)", i), "(s)"));
  std::vector<Reply> replies = askAll(e.pid, requests);
  if (hung(e)) return std::nullopt;
  std::vector<std::string> names;
  for (const Reply& r : replies) {
    const gchar* name = nullptr;
    if (r.status == CallStatus::ok) g_variant_get(r.value.get(), "(&s)", &name);
    names.push_back(name ? name : "");
  }
  return names;
}

// Roles that make an element a control by themselves (deskhand's clickable roles, deskhand/observe/roles.cpp,
// which the backend cannot see): a walk lists these for their role and asks for the actions only of other
// elements (panels, labels, cells, icons), so theirs are not read ahead. They are a tenth of a walk's
// requests. A difference between the two lists costs speed only: what is not read ahead is read on demand.
bool controlByRole(const AXElementData& e) {
  static const std::set<std::string, std::less<>> kControlRoles{
      "AXButton",      "AXLink",        "AXMenuItem",    "AXMenuBarItem",      "AXMenuButton",    "AXPopUpButton",
      "AXCheckBox",    "AXRadioButton", "AXTextField",   "AXTextArea",         "AXComboBox",      "AXSlider",
      "AXIncrementor", "AXTab",         "AXCloseButton", "AXFullScreenButton", "AXMinimizeButton"};
  if (!e.role.value || !e.states.value) return false;
  atspi::RoleFacts facts{static_cast<AtspiRole>(*e.role.value)};
  if (atspi::roleNeedsParent(facts.role)) {
    if (!e.parentRole) return false;
    facts.parentRole = static_cast<AtspiRole>(*e.parentRole);
  }
  facts.editable = contains(*e.states.value, ATSPI_STATE_EDITABLE);
  facts.multiLine = contains(*e.states.value, ATSPI_STATE_MULTI_LINE);
  return kControlRoles.count(atspi::roleName(facts)) != 0;
}

}  // namespace

// The names of the element's actions in AT-SPI order (empty where one cannot be read); none when it has
// no action interface or the application stopped answering.
std::optional<std::vector<std::string>> actionNamesOf(const AXElementData& e) {
  return cachedRead(e.actions, [&] { return readActionNames(e); });
}

// The action names of the listed children a walk may ask for them (shown, with a frame on the display,
// not controls by role), in two steps that ride along other batches: the counts go in `counts`, and each
// answered count adds the requests of the names to `names`.
void addActionReads(Batch& counts, Batch& names, const std::vector<const AXElementData*>& children) {
  const Rect display = displayBounds(mainDisplayID());
  for (const AXElementData* child : children) {
    if (child->actions.read || !child->states.value || !shownState(*child->states.value, child->pid)) continue;
    if (controlByRole(*child)) continue;
    auto frame = globalFrame(*child);
    if (!frame || !intersects(*frame, display)) continue;
    counts.add(atspi::property(child->ref, atspi::kActionInterface, "NActions"), [child, &names](const Reply& r) {
      auto count = int32Of(r);
      // No action interface (or an unreadable count): read again only if asked for.
      if (!count) {
        if (r.status == CallStatus::failed) child->actions = {true, std::nullopt};
        return;
      }
      child->actions = {true, std::vector<std::string>(std::clamp(*count, 0, kMaxActions))};
      for (gint32 i = 0; i < *count && i < kMaxActions; ++i)
        names.add(atspi::method(child->ref, atspi::kActionInterface, "GetName", g_variant_new("(i)", i), "(s)"),
                  [child, i](const Reply& answer) {
                    const gchar* name = nullptr;
                    if (answer.status == CallStatus::ok) g_variant_get(answer.value.get(), "(&s)", &name);
                    (*child->actions.value)[static_cast<std::size_t>(i)] = name ? name : "";
                  });
    });
  }
}

void prefetchActions(std::int32_t pid, const std::vector<const AXElementData*>& children) {
  Batch counts, names;
  addActionReads(counts, names, children);
  run(pid, counts);
  run(pid, names);
}

}  // namespace platform::ax
