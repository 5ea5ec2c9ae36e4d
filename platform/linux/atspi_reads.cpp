// The reads of an element's facts, each at most once, alone or in pipelined batches; the applications
// that let a read time out (never asked again by this process); what each toolkit decides about reading.
#include <atspi/atspi-constants.h>
#include <glib.h>

#include <cmath>
#include <map>
#include <set>

#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"
#include "platform/linux/atspi_roles.h"

namespace platform::ax {

Request extentsRequest(const atspi::ObjectRef& ref, std::uint32_t coordinates) {
  return atspi::method(ref, atspi::kComponentInterface, "GetExtents", g_variant_new("(u)", coordinates), "((iiii))");
}

std::optional<Extents> extentsFrom(const Reply& r) {
  if (r.status != CallStatus::ok) return std::nullopt;
  gint32 x = 0, y = 0, w = 0, h = 0;
  g_variant_get(r.value.get(), "((iiii))", &x, &y, &w, &h);
  return Extents{double(x), double(y), double(w), double(h)};
}

namespace {

std::set<std::int32_t>& hungPids() {
  static std::set<std::int32_t> pids;
  return pids;
}

Request roleRequest(const atspi::ObjectRef& ref) {
  return atspi::method(ref, atspi::kAccessibleInterface, "GetRole", nullptr, "(u)");
}
Request statesRequest(const atspi::ObjectRef& ref) {
  return atspi::method(ref, atspi::kAccessibleInterface, "GetState", nullptr, "(au)");
}

void storeRole(const AXElementData& e, const Reply& r) {
  e.role.read = true;
  if (r.status != CallStatus::ok) return;
  guint32 role = 0;
  g_variant_get(r.value.get(), "(u)", &role);
  e.role.value = role;
}

void storeStates(const AXElementData& e, const Reply& r) {
  e.states.read = true;
  if (r.status != CallStatus::ok) return;
  GVariant* list = g_variant_get_child_value(r.value.get(), 0);
  std::uint64_t bits = 0;
  const gsize n = g_variant_n_children(list);
  for (gsize i = 0; i < n && i < 2; ++i) {
    guint32 word = 0;
    g_variant_get_child(list, i, "u", &word);
    bits |= static_cast<std::uint64_t>(word) << (32 * i);
  }
  g_variant_unref(list);
  e.states.value = bits;
}

void storeExtents(const AXElementData& e, const Reply& r) {
  e.extents.read = true;
  e.extents.value = extentsFrom(r);
}

std::optional<std::uint32_t> roleOf(const AXElementData& e) {
  if (!e.role.read) storeRole(e, ask(e.pid, roleRequest(e.ref)));
  return e.role.value;
}

Request accessiblePropertiesRequest(const atspi::ObjectRef& ref) {
  return atspi::allProperties(ref, atspi::kAccessibleInterface);
}

// Name, Description and ChildCount from one Properties.GetAll; a property missing from the answer (or
// an answer that failed) stays unread, to be asked for alone.
void storeAccessibleProperties(const AXElementData& e, const Reply& r) {
  if (r.status != CallStatus::ok) return;
  GVariant* dict = g_variant_get_child_value(r.value.get(), 0);
  auto lookup = [dict](const char* key, const GVariantType* type) { return g_variant_lookup_value(dict, key, type); };
  if (GVariant* v = lookup("Name", G_VARIANT_TYPE_STRING)) {
    e.name = {true, g_variant_get_string(v, nullptr)};
    g_variant_unref(v);
  }
  if (GVariant* v = lookup("Description", G_VARIANT_TYPE_STRING)) {
    e.description = {true, g_variant_get_string(v, nullptr)};
    g_variant_unref(v);
  }
  if (GVariant* v = lookup("ChildCount", G_VARIANT_TYPE_INT32)) {
    e.childCount = {true, g_variant_get_int32(v)};
    g_variant_unref(v);
  }
  g_variant_unref(dict);
}

std::optional<std::string> stringProperty(const AXElementData& e, const char* interface, const char* name) {
  return stringOf(ask(e.pid, atspi::property(e.ref, interface, name)));
}

}  // namespace

bool hung(std::int32_t pid) { return hungPids().count(pid) != 0; }
bool hung(const AXElementData& element) { return hung(element.pid); }

std::map<std::int32_t, ToolkitFacts>& toolkits() {
  static std::map<std::int32_t, ToolkitFacts> facts;
  return facts;
}

ToolkitFacts toolkitOf(std::int32_t pid) {
  auto it = toolkits().find(pid);
  return it == toolkits().end() ? ToolkitFacts{} : it->second;
}

// One call into the element's application; a call that times out marks the application hung.
Reply ask(std::int32_t pid, const Request& request) {
  if (hung(pid)) return {};
  Reply reply = atspi::call(request, atspi::kReadTimeoutMs);
  if (reply.status == CallStatus::timedOut) hungPids().insert(pid);
  return reply;
}

std::vector<Reply> askAll(std::int32_t pid, std::vector<Request>& requests) {
  if (hung(pid)) return std::vector<Reply>(requests.size());
  std::vector<Reply> replies = atspi::callAll(requests, atspi::kReadTimeoutMs);
  for (const Reply& r : replies)
    if (r.status == CallStatus::timedOut) hungPids().insert(pid);
  return replies;
}

// A property read's value, when it is of the expected type.
std::optional<std::string> stringOf(const Reply& r) {
  if (r.status != CallStatus::ok || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return std::string(g_variant_get_string(r.value.get(), nullptr));
}
std::optional<std::int32_t> int32Of(const Reply& r) {
  if (r.status != CallStatus::ok || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
  return g_variant_get_int32(r.value.get());
}

std::optional<std::uint64_t> statesOf(const AXElementData& e) {
  if (!e.states.read) storeStates(e, ask(e.pid, statesRequest(e.ref)));
  return e.states.value;
}

// The extents, with a hosted subtree's correction (atspi_hosted_frames.cpp) once they are read.
const Extents* extentsOf(const AXElementData& e) {
  if (!e.extents.read) storeExtents(e, ask(e.pid, extentsRequest(e.ref)));
  settleHosted(e);
  settleScale(e);
  return e.extents.value ? &*e.extents.value : nullptr;
}

// A subtree counted in pixels inside a scaled window: Chromium scales its own controls but reports its
// page in device pixels, the page's root being its parent's rectangle times the scale. That subtree is
// not scaled again.
void settleScale(const AXElementData& e) {
  if (e.scaleSettled || !e.extents.read) return;
  e.scaleSettled = true;
  if (e.scale == 1 || !e.scaledParent || !e.extents.value) return;
  const Extents& r = *e.extents.value;
  const Extents& p = *e.scaledParent;
  auto same = [&](double pixels, double units) { return std::fabs(pixels - units * e.scale) <= 1; };
  if (r.width > 0 && r.height > 0 && same(r.x, p.x) && same(r.y, p.y) && same(r.width, p.width) &&
      same(r.height, p.height))
    e.scale = 1;
}

// Sends the batch and hands every answer to its handler; a timed-out answer is dropped (the application
// is marked hung, and its facts stay unread).
void run(std::int32_t pid, Batch& batch) {
  if (batch.requests.empty() || hung(pid)) return;
  std::vector<Reply> replies = askAll(pid, batch.requests);
  for (std::size_t i = 0; i < replies.size(); ++i)
    if (replies[i].status != CallStatus::timedOut) batch.onReply[i](replies[i]);
}

// What the walk reads of every element it meets: role, states, extents, name, description and child
// count (those already read are skipped). `placementOnly`: states and extents alone, all that decides
// whether an element is on screen.
void addFacts(Batch& batch, const std::vector<const AXElementData*>& elements, bool placementOnly) {
  for (const AXElementData* e : elements) {
    const bool allProperties = toolkitOf(e->pid).allProperties;
    if (!e->role.read && !placementOnly) batch.add(roleRequest(e->ref), [e](const Reply& r) { storeRole(*e, r); });
    if (!e->states.read) batch.add(statesRequest(e->ref), [e](const Reply& r) { storeStates(*e, r); });
    if (!e->extents.read) batch.add(extentsRequest(e->ref), [e](const Reply& r) { storeExtents(*e, r); });
    addHostedReads(batch, *e);
    if (placementOnly) continue;
    if (allProperties && (!e->name.read || !e->description.read || !e->childCount.read)) {
      batch.add(accessiblePropertiesRequest(e->ref), [e](const Reply& r) { storeAccessibleProperties(*e, r); });
      continue;
    }
    if (!e->name.read)
      batch.add(atspi::property(e->ref, atspi::kAccessibleInterface, "Name"), [e](const Reply& r) {
        e->name = {true, stringOf(r)};
      });
    if (!e->description.read)
      batch.add(atspi::property(e->ref, atspi::kAccessibleInterface, "Description"), [e](const Reply& r) {
        e->description = {true, stringOf(r)};
      });
    if (!e->childCount.read)
      batch.add(atspi::property(e->ref, atspi::kAccessibleInterface, "ChildCount"), [e](const Reply& r) {
        e->childCount = {true, int32Of(r)};
      });
  }
}

void prefetch(std::int32_t pid, const std::vector<const AXElementData*>& elements, bool placementOnly) {
  Batch batch;
  addFacts(batch, elements, placementOnly);
  run(pid, batch);
}

std::optional<std::int32_t> intProperty(const AXElementData& e, const char* interface, const char* name) {
  return int32Of(ask(e.pid, atspi::property(e.ref, interface, name)));
}

// Accessible properties, read alone unless a batch brought them already.
std::optional<std::string> nameOf(const AXElementData& e) {
  return cachedRead(e.name, [&] { return stringProperty(e, atspi::kAccessibleInterface, "Name"); });
}
std::optional<std::string> descriptionOf(const AXElementData& e) {
  return cachedRead(e.description, [&] { return stringProperty(e, atspi::kAccessibleInterface, "Description"); });
}
std::optional<std::int32_t> childCountOf(const AXElementData& e) {
  return cachedRead(e.childCount, [&] { return intProperty(e, atspi::kAccessibleInterface, "ChildCount"); });
}

std::optional<std::string> roleName(const AXElementData& e) {
  auto role = roleOf(e);
  if (!role) return std::nullopt;
  atspi::RoleFacts facts{static_cast<AtspiRole>(*role)};
  if (atspi::roleNeedsParent(facts.role) && e.parentRole) {
    facts.parentRole = static_cast<AtspiRole>(*e.parentRole);
  } else if (atspi::roleNeedsParent(facts.role)) {
    Reply parent = ask(e.pid, atspi::property(e.ref, atspi::kAccessibleInterface, "Parent"));
    if (hung(e)) return std::nullopt;
    if (parent.status == CallStatus::ok) {
      if (auto ref = atspi::objectRefOf(parent.value.get())) {
        Reply parentRole = ask(e.pid, roleRequest(*ref));
        if (hung(e)) return std::nullopt;
        if (parentRole.status == CallStatus::ok) {
          guint32 r = 0;
          g_variant_get(parentRole.value.get(), "(u)", &r);
          facts.parentRole = static_cast<AtspiRole>(r);
        }
      }
    }
  }
  if (facts.role == ATSPI_ROLE_COMBO_BOX || facts.role == ATSPI_ROLE_TEXT || facts.role == ATSPI_ROLE_PARAGRAPH) {
    auto s = statesOf(e);
    if (!s) return std::nullopt;
    facts.editable = contains(*s, ATSPI_STATE_EDITABLE);
    facts.multiLine = contains(*s, ATSPI_STATE_MULTI_LINE);
  }
  return atspi::roleName(facts);
}

// The element's global frame, when the toolkit places it on screen.
std::optional<Rect> globalFrame(const AXElementData& e) {
  const Extents* r = extentsOf(e);
  if (!r || r->x == kNoPosition || r->y == kNoPosition) return std::nullopt;
  if (r->width < 0 || r->height < 0) return std::nullopt;  // not placed (see AXPosition)
  return Rect{{r->x * e.scale + e.offsetX, r->y * e.scale + e.offsetY}, {r->width * e.scale, r->height * e.scale}};
}

bool shownState(std::uint64_t states, std::int32_t pid) {
  return contains(states, ATSPI_STATE_SHOWING) || (toolkitOf(pid).gtk4 && contains(states, ATSPI_STATE_VISIBLE));
}

// Whether a frame shows on the display. Unlike rectIntersectsRect, a negative size is no frame: AT-SPI
// answers -1 for extents it does not know, which standardizing would turn into a real rectangle.
bool intersects(const Rect& a, const Rect& b) {
  return a.size.width > 0 && a.size.height > 0 && a.origin.x < b.origin.x + b.size.width &&
         b.origin.x < a.origin.x + a.size.width && a.origin.y < b.origin.y + b.size.height &&
         b.origin.y < a.origin.y + a.size.height;
}

}  // namespace platform::ax

namespace platform {

bool atspi::applicationHung(std::int32_t pid) { return ax::hung(pid); }

}  // namespace platform
