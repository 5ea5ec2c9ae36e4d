// Subtrees of another toolkit hosted in a GTK 3 widget that place themselves elsewhere (hosted_frames.h):
// LibreOffice's VCL frames below GTK's native menu bar. The root of such a subtree fills its GTK host
// exactly but reports another origin; the difference is added to the extents of every element of the
// subtree that is not a GTK widget itself (GTK widgets embedded back into VCL report the truth). Whether an
// element is a GTK widget is its own attribute "toolkit" ("gtk"): read only inside a hosted subtree (with
// the element's other facts) and of the rare element that fills its parent at another origin. Decided
// from the geometry of the window's own tree, not from the application's name, so the same rule holds
// for any frame of any application that hosts a toolkit this way, and does nothing where the origins agree
// (a dialog, a frame whose menu bar is hidden).
#include <atspi/atspi-constants.h>
#include <glib.h>

#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"
#include "platform/linux/hosted_frames.h"

namespace platform::ax {

namespace {

Request attributesRequest(const atspi::ObjectRef& ref) {
  return atspi::method(ref, atspi::kAccessibleInterface, "GetAttributes", nullptr, "(a{ss})");
}

void storeGtkWidget(const AXElementData& e, const Reply& r) {
  e.gtkWidget.read = true;
  if (r.status != CallStatus::ok) return;
  GVariant* dict = g_variant_get_child_value(r.value.get(), 0);
  const gchar* toolkit = nullptr;
  const bool named = g_variant_lookup(dict, "toolkit", "&s", &toolkit);
  e.gtkWidget.value = named && g_ascii_strcasecmp(toolkit, "gtk") == 0;
  g_variant_unref(dict);
}

std::optional<bool> gtkWidgetOf(const AXElementData& e) {
  if (!e.gtkWidget.read) storeGtkWidget(e, ask(e.pid, attributesRequest(e.ref)));
  return e.gtkWidget.value;
}

hosted::Box boxOf(const Extents& r) { return {r.x, r.y, r.width, r.height}; }

bool placed(const Extents& r) { return r.x != kNoPosition && r.y != kNoPosition; }

// GTK 3 is the toolkit that hosts others this way; GTK 4 places everything relative to its window.
bool hostsForeignToolkits(std::int32_t pid) {
  const ToolkitFacts toolkit = toolkitOf(pid);
  return toolkit.gtk && !toolkit.gtk4;
}

}  // namespace

// Inside a hosted subtree, whether an element is a GTK widget is read with its other facts.
void addHostedReads(Batch& batch, const AXElementData& e) {
  if (!e.hostedShift || e.gtkWidget.read) return;
  const AXElementData* element = &e;
  batch.add(attributesRequest(e.ref), [element](const Reply& r) { storeGtkWidget(*element, r); });
}

// Puts the hosted subtree's correction into the element's extents, once they are read: for an element of a
// known hosted subtree that is not a GTK widget, and for the root of one, found here: an element that is
// not a GTK widget, of its parent's size, at another origin.
void settleHosted(const AXElementData& e) {
  if (e.hostedSettled || !e.extents.read) return;
  e.hostedSettled = true;
  if (!e.extents.value || !placed(*e.extents.value)) return;
  Extents& r = *e.extents.value;
  if (!e.hostedShift) {
    if (!e.parentExtents || !placed(*e.parentExtents)) return;
    auto shift = hosted::hostedShift(boxOf(*e.parentExtents), boxOf(r));
    if (!shift || gtkWidgetOf(e).value_or(true)) return;
    e.hostedShift = std::pair<double, double>{shift->x, shift->y};
  } else if (gtkWidgetOf(e).value_or(true)) {
    return;
  }
  r.x += e.hostedShift->first;
  r.y += e.hostedShift->second;
}

// What a child takes from its parent as it is listed: the hosted subtree's correction, or, in a toolkit
// that hosts others and outside any hosted subtree, the parent's extents to tell whether the child is the
// root of one.
void inheritHosted(const AXElementData& parent, AXElementData& child) {
  child.hostedShift = parent.hostedShift;
  if (parent.hostedShift || !parent.extents.read || !hostsForeignToolkits(parent.pid)) return;
  if (const Extents* r = extentsOf(parent)) child.parentExtents = *r;
}

bool menuBarShowsNothing(const AXElementData& e) {
  if (!e.role.read) roleName(e);  // reads the role
  if (e.role.value != ATSPI_ROLE_MENU_BAR) return false;
  const Extents* r = extentsOf(e);
  return r && placed(*r) && hosted::menuBarShowsNothing(boxOf(*r));
}

}  // namespace platform::ax
