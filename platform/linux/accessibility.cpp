// Accessibility over AT-SPI2, spoken directly on the accessibility bus (atspi_client.h): an element is
// an object reference (bus name and path) plus what has been read of it, each fact read once. When a
// walk first lists an element's children, the subtree below is read ahead a level at a time (every
// child list of a level in one pipelined batch, then the facts and action names of all their children),
// so a walk costs a few round trips per level of the tree instead of a few per element; the walk then
// finds its answers in the elements. GTK 4 reports extents relative to its own window, so each of its
// top-level windows is placed on the X screen (window_placement.h) to correct its elements; every other
// toolkit reports global extents and is left as it is.
// An application that lets one call time out is not asked again by this process: every later read on
// it fails at once, so one hung program cannot stall a whole observation.
#include "platform/accessibility.h"

#include <atspi/atspi-constants.h>
#include <glib.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/display.h"
#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/visible_range.h"
#include "platform/linux/window_placement.h"

namespace platform {

using Clock = std::chrono::steady_clock;

// A fact about an element, read at most once.
template <typename T>
struct Once {
  bool read = false;
  std::optional<T> value;
};

struct Extents {
  double x = 0, y = 0, width = 0, height = 0;
};

struct AXElementData {
  atspi::ObjectRef ref;  // empty bus name: every read fails with readError
  AXError readError = kAXErrorInvalidUIElement;
  std::int32_t pid = 0;
  bool application = false;
  // An application element whose process has a window but is not on the accessibility bus yet (or lists
  // no window yet): it is looked up again on the first read (toolkits register late, GTK 4 from an
  // idle callback).
  mutable bool pending = false;
  Clock::time_point created = Clock::now();
  // Added to the toolkit's extents to make them global (GTK 4 reports window-relative ones).
  double offsetX = 0;
  double offsetY = 0;
  xcb_window_t xWindow = XCB_NONE;  // top-level windows only: the X window that shows it
  // The parent's AT-SPI role when it was known as this element was listed (a menu's role name needs it).
  std::optional<std::uint32_t> parentRole;
  mutable Once<std::uint32_t> role;
  mutable Once<std::uint64_t> states;
  mutable Once<Extents> extents;
  mutable Once<std::string> name;
  mutable Once<std::string> description;
  mutable Once<std::int32_t> childCount;
  mutable Once<std::vector<std::string>> actions;  // AT-SPI names, in order; empty where one is unreadable
  mutable Once<std::string> text;                  // the value of a text role, at most kTextValueChars
  // The child list when it was read ahead with the element's subtree; handed over on the first read.
  mutable std::optional<std::vector<AXUIElement>> children;
};

namespace {

using atspi::CallStatus;
using atspi::Reply;
using atspi::Request;

// At most this much of a text is read for a value; a document is never fetched whole.
constexpr int kTextValueChars = 400;
// Levels of a subtree read ahead of a walk (the walk goes 20 deep at most).
constexpr int kReadAheadLevels = 20;
// Action names read of one element, at most.
constexpr gint32 kMaxActions = 64;
// How long an application with a mapped window is waited for on the accessibility bus, from the
// moment its element was asked for, and how often the registry is asked again meanwhile.
constexpr auto kRegistrationWait = std::chrono::seconds(3);
constexpr auto kRegistrationPoll = std::chrono::milliseconds(50);
// Safety bound on the child-list reads of one application's walk, counted from the creation of its
// application element: past it, child lists read as unavailable, so that a walk over an enormous tree
// ends with what it has collected instead of running for minutes.
constexpr auto kWalkDeadline = std::chrono::seconds(5);
// Toolkits report this for the position of a widget scrolled out of view.
constexpr double kNoPosition = G_MININT32;

std::set<std::int32_t>& hungPids() {
  static std::set<std::int32_t> pids;
  return pids;
}

bool hung(std::int32_t pid) { return hungPids().count(pid) != 0; }
bool hung(const AXElementData& element) { return hung(element.pid); }

// What the toolkit of an application decides about reading it.
struct ToolkitFacts {
  bool gtk = false;  // names like "GtkButton" are placeholders, not labels
  // GTK 4: extents are relative to the window, and SHOWING is never set below it (VISIBLE is the
  // nearest thing to "on screen"), nor on dialogs.
  bool gtk4 = false;
  // Answers Properties.GetAll on accessible objects. Qt 5 crashes on it, so it is asked only of
  // toolkits known to answer it (GTK's own bridges); the others are read one property per request.
  bool allProperties = false;
};

std::map<std::int32_t, ToolkitFacts>& toolkits() {
  static std::map<std::int32_t, ToolkitFacts> facts;
  return facts;
}

ToolkitFacts toolkitOf(std::int32_t pid) {
  auto it = toolkits().find(pid);
  return it == toolkits().end() ? ToolkitFacts{} : it->second;
}

Clock::time_point& walkStart() {
  static Clock::time_point start = Clock::now();
  return start;
}

bool walkTimeLeft() { return Clock::now() - walkStart() < kWalkDeadline; }

AXUIElement wrap(atspi::ObjectRef ref, std::int32_t pid, AXError readError = kAXErrorSuccess) {
  auto* data = new AXElementData;
  data->readError = ref.bus.empty() ? readError : kAXErrorSuccess;
  data->ref = std::move(ref);
  data->pid = pid;
  return AXUIElement(data, [](const AXElementData* d) { delete d; });
}

AXElementData& mutableData(const AXUIElement& element) { return const_cast<AXElementData&>(*element); }

// --- reads ---------------------------------------------------------------------------------------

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

Request roleRequest(const atspi::ObjectRef& ref) {
  return atspi::method(ref, atspi::kAccessibleInterface, "GetRole", nullptr, "(u)");
}
Request statesRequest(const atspi::ObjectRef& ref) {
  return atspi::method(ref, atspi::kAccessibleInterface, "GetState", nullptr, "(au)");
}
Request extentsRequest(const atspi::ObjectRef& ref) {
  return atspi::method(ref, atspi::kComponentInterface, "GetExtents", g_variant_new("(u)", atspi::kScreenCoordinates),
                       "((iiii))");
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
  if (r.status != CallStatus::ok) return;
  gint32 x = 0, y = 0, w = 0, h = 0;
  g_variant_get(r.value.get(), "((iiii))", &x, &y, &w, &h);
  e.extents.value = Extents{double(x), double(y), double(w), double(h)};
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

std::optional<std::uint32_t> roleOf(const AXElementData& e) {
  if (!e.role.read) storeRole(e, ask(e.pid, roleRequest(e.ref)));
  return e.role.value;
}

std::optional<std::uint64_t> statesOf(const AXElementData& e) {
  if (!e.states.read) storeStates(e, ask(e.pid, statesRequest(e.ref)));
  return e.states.value;
}

const Extents* extentsOf(const AXElementData& e) {
  if (!e.extents.read) storeExtents(e, ask(e.pid, extentsRequest(e.ref)));
  return e.extents.value ? &*e.extents.value : nullptr;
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

// The requests of one round trip into an application, each with what to do with its answer.
struct Batch {
  std::vector<Request> requests;
  std::vector<std::function<void(const Reply&)>> onReply;

  void add(Request request, std::function<void(const Reply&)> handle) {
    requests.push_back(std::move(request));
    onReply.push_back(std::move(handle));
  }
};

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
void addFacts(Batch& batch, const std::vector<const AXElementData*>& elements, bool placementOnly = false) {
  for (const AXElementData* e : elements) {
    const bool allProperties = toolkitOf(e->pid).allProperties;
    if (!e->role.read && !placementOnly) batch.add(roleRequest(e->ref), [e](const Reply& r) { storeRole(*e, r); });
    if (!e->states.read) batch.add(statesRequest(e->ref), [e](const Reply& r) { storeStates(*e, r); });
    if (!e->extents.read) batch.add(extentsRequest(e->ref), [e](const Reply& r) { storeExtents(*e, r); });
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

void prefetch(std::int32_t pid, const std::vector<const AXElementData*>& elements, bool placementOnly = false) {
  Batch batch;
  addFacts(batch, elements, placementOnly);
  run(pid, batch);
}

bool contains(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1u; }

std::optional<bool> hasState(const AXElementData& e, AtspiStateType state) {
  auto s = statesOf(e);
  if (!s) return std::nullopt;
  return contains(*s, state);
}

std::optional<std::string> stringProperty(const AXElementData& e, const char* interface, const char* name) {
  return stringOf(ask(e.pid, atspi::property(e.ref, interface, name)));
}

std::optional<std::int32_t> intProperty(const AXElementData& e, const char* interface, const char* name) {
  return int32Of(ask(e.pid, atspi::property(e.ref, interface, name)));
}

// Accessible properties, read alone unless a batch brought them already.
template <typename T, typename Read>
std::optional<T> cachedRead(Once<T>& fact, Read read) {
  if (!fact.read) fact = {true, read()};
  return fact.value;
}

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
  if (facts.role == ATSPI_ROLE_COMBO_BOX || facts.role == ATSPI_ROLE_TEXT) {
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
  return Rect{{r->x + e.offsetX, r->y + e.offsetY}, {r->width, r->height}};
}

bool shownState(std::uint64_t states, std::int32_t pid) {
  return contains(states, ATSPI_STATE_SHOWING) || (toolkitOf(pid).gtk4 && contains(states, ATSPI_STATE_VISIBLE));
}

// A GTK stand-in name for an unnamed widget: GTK 4 names a widget without a label after its class
// ("GtkButton", "AdwTabBar", "EditorSourceView"), which tells a user nothing about what it does. Class
// names of GTK and its companion libraries are recognised by their prefix in every GTK version; an
// application's own classes, in GTK 4, as one identifier of three or more capitalised words (two would
// also catch real labels such as "GitHub").
bool placeholderName(std::string_view name, bool gtk4) {
  if (name.size() < 4 || !std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c); }))
    return false;
  for (std::string_view prefix : {"Gtk", "Adw", "Gdk", "Gsk"})
    if (name.substr(0, 3) == prefix && g_ascii_isupper(name[3])) return true;
  if (!gtk4 || !g_ascii_isupper(name[0])) return false;
  int words = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A word is a capital followed by a lower-case letter or digit ("PDF" counts as no word).
    if (g_ascii_isupper(name[i]) && i + 1 < name.size() && !g_ascii_isupper(name[i + 1])) ++words;
  }
  return words >= 3;
}

// Whether a frame shows on the display. Unlike rectIntersectsRect, a negative size is no frame: AT-SPI
// answers -1 for extents it does not know, which standardizing would turn into a real rectangle.
bool intersects(const Rect& a, const Rect& b) {
  return a.size.width > 0 && a.size.height > 0 && a.origin.x < b.origin.x + b.size.width &&
         b.origin.x < a.origin.x + a.size.width && a.origin.y < b.origin.y + b.size.height &&
         b.origin.y < a.origin.y + a.size.height;
}

// --- actions -----------------------------------------------------------------------------------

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

// The names of the element's actions in AT-SPI order (empty where one cannot be read); none when it has
// no action interface or the application stopped answering.
std::optional<std::vector<std::string>> actionNamesOf(const AXElementData& e) {
  return cachedRead(e.actions, [&] { return readActionNames(e); });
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

// --- children ----------------------------------------------------------------------------------

AXUIElement childElement(const AXElementData& parent, atspi::ObjectRef ref) {
  AXUIElement element = wrap(std::move(ref), parent.pid);
  mutableData(element).offsetX = parent.offsetX;
  mutableData(element).offsetY = parent.offsetY;
  mutableData(element).parentRole = parent.role.value;
  return element;
}

std::optional<atspi::ObjectRef> childRefOf(const Reply& reply) {
  if (reply.status != CallStatus::ok) return std::nullopt;
  GVariant* so = g_variant_get_child_value(reply.value.get(), 0);
  auto ref = atspi::objectRefOf(so);
  g_variant_unref(so);
  return ref;
}

Request childAtRequest(const atspi::ObjectRef& ref, std::int64_t index) {
  return atspi::method(ref, atspi::kAccessibleInterface, "GetChildAtIndex",
                       g_variant_new("(i)", static_cast<gint32>(index)), "((so))");
}

// The part of a container's length that the display shows, along the axis where it shows least (the
// one it scrolls along).
std::pair<double, double> visibleShare(const std::optional<Rect>& container, const Rect& display) {
  if (!container || container->size.width <= 0 || container->size.height <= 0) return {0.0, 1.0};
  auto along = [](double start, double length, double viewStart, double viewLength) {
    const double from = std::clamp((viewStart - start) / length, 0.0, 1.0);
    const double to = std::clamp((viewStart + viewLength - start) / length, 0.0, 1.0);
    return std::pair<double, double>{from, to};
  };
  auto vertical = along(container->origin.y, container->size.height, display.origin.y, display.size.height);
  auto horizontal = along(container->origin.x, container->size.width, display.origin.x, display.size.width);
  return vertical.second - vertical.first <= horizontal.second - horizontal.first ? vertical : horizontal;
}

// Which children to read: all of them, or, for a container with thousands (a scrolled list, grid or
// table), only the run on the display: those scrolled out of view would cost reads and add nothing a
// user could act on.
// Children already read while searching, by index, so that they are not asked for twice.
using ProbedChildren = std::map<std::int64_t, AXUIElement>;

std::optional<atspi::IndexRange> childRange(const AXElementData& e, std::int64_t count, ProbedChildren& probed) {
  if (count <= atspi::kLargeContainerChildren) return atspi::IndexRange{0, count - 1};
  const Rect display = displayBounds(mainDisplayID());
  auto [start, end] = visibleShare(globalFrame(e), display);
  auto onScreen = [&](const std::vector<std::int64_t>& indices) {
    std::vector<std::optional<bool>> answers(indices.size());
    std::vector<Request> requests;
    for (std::int64_t i : indices) requests.push_back(childAtRequest(e.ref, i));
    std::vector<Reply> replies = askAll(e.pid, requests);
    if (hung(e)) return answers;
    std::vector<AXUIElement> children(indices.size());
    std::vector<const AXElementData*> read;
    for (std::size_t k = 0; k < replies.size(); ++k) {
      answers[k] = false;
      if (auto ref = childRefOf(replies[k])) {
        children[k] = childElement(e, std::move(*ref));
        probed[indices[k]] = children[k];
        read.push_back(children[k].get());
      }
    }
    prefetch(e.pid, read, true);
    if (hung(e)) return std::vector<std::optional<bool>>(indices.size());
    for (std::size_t k = 0; k < children.size(); ++k) {
      if (!children[k]) continue;
      auto states = children[k]->states.value;
      if (!states || !shownState(*states, e.pid)) continue;
      auto frame = globalFrame(*children[k]);
      answers[k] = frame && intersects(*frame, display);
    }
    return answers;
  };
  auto range = atspi::findVisibleRange(count, start, end, onScreen);
  if (hung(e)) return std::nullopt;
  return range ? *range : atspi::IndexRange{0, -1};
}

// The children of a GetChildren answer, in order; nothing when it failed.
std::optional<std::vector<AXUIElement>> storeChildren(const AXElementData& parent, const Reply& r) {
  if (r.status != CallStatus::ok) return std::nullopt;
  std::vector<AXUIElement> children;
  for (atspi::ObjectRef& ref : atspi::objectRefsOf(r.value.get()))
    children.push_back(childElement(parent, std::move(ref)));
  return children;
}

// Whether a walk that has read an element goes on to its children, as far as the facts read tell: it
// stops at hidden elements and at windows, scroll areas and groups off the display. Containers too large
// to list whole are left to their own reading (childrenOf), which lists only their run on screen.
bool worthListing(const AXElementData& e, const Rect& display) {
  if (e.children || !e.childCount.value || *e.childCount.value <= 0 ||
      *e.childCount.value > atspi::kLargeContainerChildren)
    return false;
  if (!e.states.value || !shownState(*e.states.value, e.pid)) return false;
  auto frame = globalFrame(e);
  if (!frame || frame->size.width <= 0 || frame->size.height <= 0 || intersects(*frame, display)) return true;
  if (!e.role.value) return true;
  const std::string role = atspi::roleName({static_cast<AtspiRole>(*e.role.value)});
  return role != "AXWindow" && role != "AXScrollArea" && role != "AXGroup";
}

// Reads ahead the subtrees below `level` (elements whose facts are read), level by level, in two round
// trips per level: every child list of the level together with the level's action counts, then the facts
// of all the children listed together with the level's action names. A walk then costs a few round trips
// per level of the tree instead of a few per element. What cannot be read ahead (a failed list, a very
// large container) is read when the walk gets there.
void prefetchSubtrees(std::int32_t pid, std::vector<const AXElementData*> level) {
  const Rect display = displayBounds(mainDisplayID());
  for (int depth = 0; depth < kReadAheadLevels && !level.empty(); ++depth) {
    if (hung(pid) || !walkTimeLeft()) return;
    std::vector<const AXElementData*> next;
    Batch lists, facts;
    for (const AXElementData* e : level) {
      if (!worthListing(*e, display)) continue;
      lists.add(atspi::childrenRequest(e->ref), [e, &next](const Reply& r) {
        e->children = storeChildren(*e, r);
        if (e->children)
          for (const AXUIElement& child : *e->children) next.push_back(child.get());
      });
    }
    addActionReads(lists, facts, level);
    run(pid, lists);
    addFacts(facts, next);
    run(pid, facts);
    level = std::move(next);
  }
}

std::optional<AXValueList> childrenOf(const AXElementData& e) {
  if (e.children) {
    AXValueList out;
    for (AXUIElement& child : *e.children) out.emplace_back().data = std::move(child);
    e.children.reset();
    return out;
  }
  auto count = childCountOf(e);
  if (!count || *count < 0) return std::nullopt;
  if (*count == 0) return AXValueList{};
  ProbedChildren probed;
  std::optional<atspi::IndexRange> range;
  // A container of ordinary size is listed in one call; a very large one child by child, on screen only.
  if (*count <= atspi::kLargeContainerChildren) {
    if (auto listed = storeChildren(e, ask(e.pid, atspi::childrenRequest(e.ref)))) {
      for (std::size_t i = 0; i < listed->size(); ++i) probed[static_cast<std::int64_t>(i)] = std::move((*listed)[i]);
      range = atspi::IndexRange{0, static_cast<std::int64_t>(listed->size()) - 1};
    }
    if (hung(e)) return std::nullopt;
  }
  if (!range) range = childRange(e, *count, probed);
  if (!range) return std::nullopt;
  std::vector<Request> requests;
  std::vector<std::int64_t> unread;
  for (std::int64_t i = range->first; i <= range->last; ++i) {
    if (probed.count(i)) continue;
    requests.push_back(childAtRequest(e.ref, i));
    unread.push_back(i);
  }
  std::vector<Reply> replies = askAll(e.pid, requests);
  // Reading a child can be what runs into the timeout; the list is then unavailable.
  if (hung(e)) return std::nullopt;
  for (std::size_t k = 0; k < replies.size(); ++k)
    if (auto ref = childRefOf(replies[k])) probed[unread[k]] = childElement(e, std::move(*ref));
  AXValueList out;
  std::vector<const AXElementData*> children;
  for (std::int64_t i = range->first; i <= range->last; ++i) {
    auto it = probed.find(i);
    if (it == probed.end()) continue;
    children.push_back(it->second.get());
    out.emplace_back().data = std::move(it->second);
  }
  // What the walk reads of every child first, and below them what it reads of their subtrees. The
  // application's own list is its top-levels, which are placed on the X screen before their children
  // are listed (children take their offsets from their parent).
  prefetch(e.pid, children);
  if (e.application) {
    prefetchActions(e.pid, children);
  } else {
    prefetchSubtrees(e.pid, children);
  }
  if (hung(e)) return std::nullopt;
  return out;
}

// The application's top-levels that are on screen (main windows, dialogs, file choosers, alerts, menus,
// whatever role the toolkit gives them), the active one first, each placed on the X screen.
std::optional<AXValueList> topLevelsOf(const AXElementData& app) {
  auto children = childrenOf(app);
  if (!children) return std::nullopt;
  const ToolkitFacts toolkit = toolkitOf(app.pid);
  std::vector<x11::TopLevelFacts> facts;
  for (const AXValue& child : *children) {
    const AXElementData& data = *std::get<AXUIElement>(child.data);
    x11::TopLevelFacts f;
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
  const auto placements = x11::placeTopLevels(facts, x11::clientWindowsOf(app.pid), toolkit.gtk4);
  const xcb_window_t active = x11::activeWindow();
  AXValueList shown;
  for (std::size_t i = 0; i < children->size(); ++i) {
    auto& data = mutableData(std::get<AXUIElement>((*children)[i].data));
    auto states = statesOf(data);
    if (!states) continue;
    // GTK 4 marks no top-level SHOWING but its main window; the X window it is paired with decides.
    const bool onScreen = contains(*states, ATSPI_STATE_SHOWING) ||
                          (toolkit.gtk4 && placements[i].sureMatch && contains(*states, ATSPI_STATE_VISIBLE));
    if (!onScreen) continue;
    data.xWindow = placements[i].window;
    data.offsetX = placements[i].offsetX;
    data.offsetY = placements[i].offsetY;
    const bool isActive = (active != XCB_NONE && data.xWindow == active) || contains(*states, ATSPI_STATE_ACTIVE);
    if (isActive) {
      shown.insert(shown.begin(), std::move((*children)[i]));
    } else {
      shown.push_back(std::move((*children)[i]));
    }
  }
  return shown;
}

// --- values ------------------------------------------------------------------------------------

bool isToggleRole(std::string_view role) { return role == "AXCheckBox" || role == "AXRadioButton"; }
bool isTextRole(std::string_view role) { return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox"; }
bool isRangeRole(std::string_view role) { return role == "AXSlider" || role == "AXIncrementor"; }

AXError valueOf(const AXElementData& e, std::optional<AXValue>& value) {
  auto role = roleName(e);
  if (!role) return kAXErrorCannotComplete;
  if (isToggleRole(*role)) {
    auto states = statesOf(e);
    if (!states) return kAXErrorCannotComplete;
    std::int64_t v = 0;
    if (contains(*states, ATSPI_STATE_INDETERMINATE)) {
      v = 2;
    } else if (contains(*states, ATSPI_STATE_CHECKED) || contains(*states, ATSPI_STATE_PRESSED)) {
      v = 1;
    }
    value = AXValue{v};
    return kAXErrorSuccess;
  }
  if (isTextRole(*role)) {
    // Read once per element: the walk's label and the numbered state both ask for it.
    auto text = cachedRead(e.text, [&]() -> std::optional<std::string> {
      // Qt answers an empty text when the end offset lies beyond the text: the length comes first.
      auto length = intProperty(e, atspi::kTextInterface, "CharacterCount");
      if (!length) return std::nullopt;
      Reply r = ask(e.pid, atspi::method(e.ref, atspi::kTextInterface, "GetText",
                                         g_variant_new("(ii)", 0, std::min(*length, kTextValueChars)), "(s)"));
      if (r.status != CallStatus::ok) return std::nullopt;
      const gchar* chars = nullptr;
      g_variant_get(r.value.get(), "(&s)", &chars);
      return std::string(chars ? chars : "");
    });
    if (!text) return hung(e) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    value = AXValue{std::move(*text)};
    return kAXErrorSuccess;
  }
  if (isRangeRole(*role)) {
    Reply r = ask(e.pid, atspi::property(e.ref, atspi::kValueInterface, "CurrentValue"));
    if (r.status != CallStatus::ok || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_DOUBLE))
      return hung(e) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    value = AXValue{g_variant_get_double(r.value.get())};
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError stateAttribute(const AXElementData& e, AtspiStateType state, std::optional<AXValue>& value) {
  auto has = hasState(e, state);
  if (!has) return kAXErrorCannotComplete;
  value = AXValue{*has};
  return kAXErrorSuccess;
}

// Switches toolkit accessibility on for the whole session: browsers and Electron build their tree
// only then. Once per process is enough; it is never switched back off.
AXError switchSessionAccessibilityOn() {
  static const AXError result =
      atspi::enableSessionAccessibility(atspi::kReadTimeoutMs) ? kAXErrorSuccess : kAXErrorCannotComplete;
  return result;
}

AXError raiseWindow(const AXElementData& element) {
  if (element.xWindow == XCB_NONE) return kAXErrorActionUnsupported;
  return x11::requestActivation(element.xWindow) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

// --- applications --------------------------------------------------------------------------------

// The application of a process on the accessibility bus, asking the registry afresh.
std::optional<atspi::ObjectRef> findApplication(std::int32_t pid) {
  auto apps = atspi::registeredApplications(atspi::kReadTimeoutMs);
  if (!apps) return std::nullopt;
  for (const atspi::RegisteredApplication& app : *apps)
    if (app.pid == static_cast<std::uint32_t>(pid)) return app.root;
  return std::nullopt;
}

void adoptApplication(AXElementData& data, atspi::ObjectRef ref) {
  data.ref = std::move(ref);
  data.readError = kAXErrorSuccess;
  if (toolkits().count(data.pid)) return;
  ToolkitFacts facts;
  // Both in one round trip; the version only matters for GTK.
  std::vector<Request> requests;
  requests.push_back(atspi::property(data.ref, atspi::kApplicationInterface, "ToolkitName"));
  requests.push_back(atspi::property(data.ref, atspi::kApplicationInterface, "Version"));
  std::vector<Reply> replies = askAll(data.pid, requests);
  auto name = stringOf(replies[0]);
  facts.gtk = name && g_ascii_strcasecmp(name->c_str(), "gtk") == 0;
  facts.allProperties = facts.gtk;
  if (facts.gtk) {
    auto version = stringOf(replies[1]);
    facts.gtk4 = version && version->rfind("4.", 0) == 0;
  }
  toolkits()[data.pid] = facts;
}

// An application found on the bus whose X window is mapped but that lists no top-level yet is still
// building its tree.
bool stillRegistering(const AXElementData& app, bool hasWindow) {
  if (!hasWindow || hung(app)) return false;
  auto count = intProperty(app, atspi::kAccessibleInterface, "ChildCount");
  return count && *count == 0;
}

// Settles an application element created before its process was on the bus (or before it listed its
// windows): while the process has a mapped window, the registry is asked again until the application
// appears, up to kRegistrationWait after the element was created. A process without a window (a
// daemon, a shell) is not waited for.
void settlePending(const AXElementData& element) {
  if (!element.pending) return;
  auto& data = const_cast<AXElementData&>(element);
  data.pending = false;
  for (;;) {
    const bool hasWindow = !x11::clientWindowsOf(data.pid).empty();
    if (data.ref.bus.empty()) {
      if (auto found = findApplication(data.pid)) adoptApplication(data, std::move(*found));
    }
    if (!data.ref.bus.empty() && !stillRegistering(data, hasWindow)) return;
    if (!hasWindow || Clock::now() - data.created >= kRegistrationWait) return;
    std::this_thread::sleep_for(kRegistrationPoll);
  }
}

// Whether reads may go to the application at all.
AXError readable(const AXElementData* element) {
  if (!element) return kAXErrorIllegalArgument;
  settlePending(*element);
  if (element->ref.bus.empty()) return element->readError;
  if (hung(*element)) return kAXErrorCannotComplete;
  return kAXErrorSuccess;
}

}  // namespace

AXUIElement axUIElementCreateApplication(std::int32_t pid) {
  const bool running = pid > 0 && kill(pid, 0) == 0;
  const AXError noApplication = running ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
  AXUIElement element = wrap({}, pid, noApplication);
  if (!running || !atspi::accessibilityBusOpen()) return element;
  walkStart() = Clock::now();
  auto& data = mutableData(element);
  data.application = true;
  data.pending = true;
  data.ref.path = atspi::kRootPath;
  if (auto found = findApplication(pid)) adoptApplication(data, std::move(*found));
  return element;
}

AXError axUIElementCopyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                      std::optional<AXValue>& value) {
  value.reset();
  if (AXError e = readable(element.get()); e != kAXErrorSuccess) return e;
  const AXElementData& data = *element;
  if (attribute == "AXRole") {
    auto role = roleName(data);
    if (!role) return kAXErrorCannotComplete;
    value = AXValue{std::move(*role)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle" || attribute == "AXDescription") {
    auto text = attribute == "AXTitle" ? nameOf(data) : descriptionOf(data);
    if (!text) return kAXErrorCannotComplete;
    if (const ToolkitFacts toolkit = toolkitOf(data.pid); toolkit.gtk && placeholderName(*text, toolkit.gtk4))
      text->clear();
    value = AXValue{std::move(*text)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXValue") return valueOf(data, value);
  if (attribute == "AXHidden") {
    // The application element carries no SHOWING state of its own (toolkits set none there); reading it as
    // hidden would end every walk that starts at it before its windows.
    if (data.application) return kAXErrorAttributeUnsupported;
    auto states = statesOf(data);
    if (!states) return kAXErrorCannotComplete;
    value = AXValue{!shownState(*states, data.pid)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXFocused") return stateAttribute(data, ATSPI_STATE_FOCUSED, value);
  if (attribute == "AXMinimized") return stateAttribute(data, ATSPI_STATE_ICONIFIED, value);
  if (attribute == "AXEnabled") {
    auto states = statesOf(data);
    if (!states) return kAXErrorCannotComplete;
    value = AXValue{contains(*states, ATSPI_STATE_ENABLED) || contains(*states, ATSPI_STATE_SENSITIVE)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    const Extents* rect = extentsOf(data);
    if (!rect) return hung(data) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    AXValueWrapper w;
    if (attribute == "AXPosition") {
      w.type = AXValueType::cgPoint;
      w.values[0] = rect->x + data.offsetX;
      w.values[1] = rect->y + data.offsetY;
    } else {
      w.type = AXValueType::cgSize;
      w.values[0] = rect->width;
      w.values[1] = rect->height;
    }
    value = AXValue{w};
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren" || (attribute == "AXWindows" && data.application)) {
    if (!walkTimeLeft()) return kAXErrorCannotComplete;
    auto list = attribute == "AXWindows" ? topLevelsOf(data) : childrenOf(data);
    if (!list || hung(data)) return kAXErrorCannotComplete;
    value.emplace();
    value->data.emplace<AXValueList>(std::move(*list));
    return kAXErrorSuccess;
  }
  // No AT-SPI toolkit exposes a separate menu bar root: menu bars are ordinary children of windows.
  return kAXErrorAttributeUnsupported;
}

AXError axUIElementSetAttributeValue(const AXUIElement& element, std::string_view attribute, bool value) {
  if (!element) return kAXErrorIllegalArgument;
  if (attribute != "AXEnhancedUserInterface" && attribute != "AXManualAccessibility")
    return kAXErrorAttributeUnsupported;
  // Switching the whole session's accessibility off would break every assistive tool running.
  if (!value) return kAXErrorIllegalArgument;
  return switchSessionAccessibilityOn();
}

AXError axUIElementPerformAction(const AXUIElement& element, std::string_view action) {
  if (AXError e = readable(element.get()); e != kAXErrorSuccess) return e;
  if (action == "AXRaise") return raiseWindow(*element);
  auto names = actionNamesOf(*element);
  if (!names) return hung(*element) ? kAXErrorCannotComplete : kAXErrorActionUnsupported;
  for (std::size_t i = 0; i < names->size(); ++i) {
    if ((*names)[i].empty() || atspi::actionName((*names)[i]) != action) continue;
    Reply done = ask(element->pid, atspi::method(element->ref, atspi::kActionInterface, "DoAction",
                                                 g_variant_new("(i)", static_cast<gint32>(i)), "(b)"));
    gboolean ok = FALSE;
    if (done.status == CallStatus::ok) g_variant_get(done.value.get(), "(b)", &ok);
    return ok ? kAXErrorSuccess : kAXErrorCannotComplete;
  }
  return kAXErrorActionUnsupported;
}

AXError axUIElementCopyActionNames(const AXUIElement& element, std::optional<AXValue>& names) {
  names.reset();
  if (AXError e = readable(element.get()); e != kAXErrorSuccess) return e;
  AXValueList list;
  if (auto atspiNames = actionNamesOf(*element)) {
    for (const std::string& name : *atspiNames)
      if (!name.empty()) list.push_back(AXValue{atspi::actionName(name)});
  } else if (hung(*element)) {
    return kAXErrorCannotComplete;
  }
  if (element->xWindow != XCB_NONE) list.push_back(AXValue{std::string("AXRaise")});
  names = AXValue{std::move(list)};
  return kAXErrorSuccess;
}

bool atspi::applicationHung(std::int32_t pid) { return hung(pid); }

}  // namespace platform
