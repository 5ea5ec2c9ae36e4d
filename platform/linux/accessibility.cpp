// Accessibility over AT-SPI2: elements are AtspiAccessible objects of the accessibility bus. Role, name
// and states may come from libatspi's cache; child lists never do (its cached lists are ordered by each
// child's index in its parent, and a child that reports index -1 takes a sibling's place), and extents
// are fetched once per element. GTK 4 reports extents relative to its own window, so each of its
// top-level windows is placed on the X screen to correct its elements; every other toolkit reports
// global extents and is left as it is.
// An application that lets one call time out is not asked again by this process: every later read on
// it fails at once, so one hung program cannot stall a whole observation. Every call into an application
// goes through a watched helper below, interface lookups included (the first one fetches the element's
// interface list from the application).
#include "platform/accessibility.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/display.h"
#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/visible_range.h"
#include "platform/linux/window_placement.h"
#include "platform/linux/x_connection.h"

namespace platform {

using Clock = std::chrono::steady_clock;

struct AXElementData {
  AtspiAccessible* accessible = nullptr;  // null: every read fails with readError
  AXError readError = kAXErrorInvalidUIElement;
  std::int32_t pid = 0;
  bool application = false;
  // An application element whose process has a window but is not on the accessibility bus yet: it is
  // looked up again on the first read (toolkits register late, GTK 4 from an idle callback).
  mutable bool pending = false;
  Clock::time_point created = Clock::now();
  // Added to the toolkit's extents to make them global (GTK 4 reports window-relative ones).
  double offsetX = 0;
  double offsetY = 0;
  xcb_window_t xWindow = XCB_NONE;  // top-level windows only: the X window that shows it
  // Toolkit extents, read on first use; position and size come from the same read.
  mutable bool extentsRead = false;
  mutable bool extentsValid = false;
  mutable AtspiRect extents{};
};

namespace {

// A call that took this long ran into the timeout: the application is not answering. Time decides, since
// libatspi reports no error at all for a property read or a call over a direct connection that timed out.
constexpr auto kHungAfter = std::chrono::milliseconds(atspi::kReadTimeoutMs * 9 / 10);
// At most this much of a text is read for a value; a document is never fetched whole.
constexpr int kTextValueChars = 400;
// How long an application with a mapped window is waited for on the accessibility bus, from the
// moment its element was asked for, and how often the registry is asked again meanwhile.
constexpr auto kRegistrationWait = std::chrono::seconds(3);
constexpr auto kRegistrationPoll = std::chrono::milliseconds(50);
// Safety bound on one process's child-list reads: past it, child lists read as unavailable, so that a
// walk over an enormous tree ends with what it has collected instead of running for minutes.
constexpr auto kWalkDeadline = std::chrono::seconds(5);
// libatspi's cache is used for everything but child lists.
constexpr AtspiCache kCacheMask = static_cast<AtspiCache>(ATSPI_CACHE_DEFAULT & ~ATSPI_CACHE_CHILDREN);

std::set<std::int32_t>& hungPids() {
  static std::set<std::int32_t> pids;
  return pids;
}

// What the toolkit of an application decides about reading it.
struct ToolkitFacts {
  bool gtk = false;  // names like "GtkButton" are placeholders, not labels
  // GTK 4: extents are relative to the window, and SHOWING is never set below it (VISIBLE is the
  // nearest thing to "on screen"), nor on dialogs.
  bool gtk4 = false;
};

std::map<std::int32_t, ToolkitFacts>& toolkits() {
  static std::map<std::int32_t, ToolkitFacts> facts;
  return facts;
}

ToolkitFacts toolkitOf(std::int32_t pid) {
  auto it = toolkits().find(pid);
  return it == toolkits().end() ? ToolkitFacts{} : it->second;
}

bool hung(const AXElementData& element) { return hungPids().count(element.pid) != 0; }

bool connected() {
  static const bool ok = [] {
    if (atspi_init() > 1) return false;  // 0: initialised now, 1: already, anything else: no bus
    atspi_set_timeout(atspi::kReadTimeoutMs, 0);
    return true;
  }();
  return ok;
}

// The first child-list read of this process starts the walk's safety clock.
bool walkTimeLeft() {
  static const Clock::time_point start = Clock::now();
  return Clock::now() - start < kWalkDeadline;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using OwnedText = std::unique_ptr<gchar, GFree>;

AXUIElement wrap(AtspiAccessible* accessible, std::int32_t pid, AXError readError = kAXErrorSuccess) {
  auto* data = new AXElementData;
  data->accessible = accessible;  // takes over the caller's reference
  data->readError = accessible ? kAXErrorSuccess : readError;
  data->pid = pid;
  return AXUIElement(data, [](const AXElementData* d) {
    if (d->accessible) g_object_unref(d->accessible);
    delete d;
  });
}

struct GErrorHolder {
  GError* error = nullptr;
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
};

// Times one call into the application; a call that ran into the timeout marks the application hung.
struct CallWatch {
  const AXElementData& element;
  Clock::time_point start = Clock::now();
  bool hungNow() const {
    if (Clock::now() - start < kHungAfter) return false;
    hungPids().insert(element.pid);
    return true;
  }
};

void settlePending(const AXElementData& element);

// Whether reads may go to the application at all.
AXError readable(const AXElementData* element) {
  if (!element) return kAXErrorIllegalArgument;
  settlePending(*element);
  if (!element->accessible) return element->readError;
  if (hung(*element)) return kAXErrorCannotComplete;
  return kAXErrorSuccess;
}

using StateSet = Ref<AtspiStateSet>;

// The states, or none when the application did not answer.
std::optional<StateSet> states(const AXElementData& element) {
  if (hung(element)) return std::nullopt;
  CallWatch watch{element};
  StateSet set(atspi_accessible_get_state_set(element.accessible));
  if (watch.hungNow() || !set) return std::nullopt;
  return set;
}

// One of the element's interfaces; null when it has none or the application did not answer.
template <typename Iface>
Ref<Iface> interfaceOf(const AXElementData& element, Iface* (*getter)(AtspiAccessible*)) {
  if (hung(element)) return nullptr;
  CallWatch watch{element};
  Ref<Iface> found(getter(element.accessible));
  if (watch.hungNow()) return nullptr;
  return found;
}

std::optional<bool> hasState(const AXElementData& element, AtspiStateType state) {
  auto set = states(element);
  if (!set) return std::nullopt;
  return atspi_state_set_contains(set->get(), state) != 0;
}

std::optional<AtspiRole> roleOf(const AXElementData& element, AtspiAccessible* accessible) {
  if (hung(element)) return std::nullopt;
  CallWatch watch{element};
  GErrorHolder err;
  AtspiRole role = atspi_accessible_get_role(accessible, &err.error);
  if (watch.hungNow() || err.error) return std::nullopt;
  return role;
}

std::optional<std::string> roleName(const AXElementData& element) {
  auto role = roleOf(element, element.accessible);
  if (!role) return std::nullopt;
  atspi::RoleFacts facts{*role};
  if (atspi::roleNeedsParent(*role)) {
    CallWatch watch{element};
    GErrorHolder err;
    Ref<AtspiAccessible> parent(atspi_accessible_get_parent(element.accessible, &err.error));
    if (watch.hungNow()) return std::nullopt;
    if (parent) facts.parentRole = roleOf(element, parent.get()).value_or(ATSPI_ROLE_INVALID);
    if (hung(element)) return std::nullopt;
  }
  if (*role == ATSPI_ROLE_COMBO_BOX || *role == ATSPI_ROLE_TEXT) {
    auto set = states(element);
    if (!set) return std::nullopt;
    facts.editable = atspi_state_set_contains(set->get(), ATSPI_STATE_EDITABLE);
    facts.multiLine = atspi_state_set_contains(set->get(), ATSPI_STATE_MULTI_LINE);
  }
  return atspi::roleName(facts);
}

using StringGetter = gchar* (*)(AtspiAccessible*, GError**);

// Property reads that time out give an empty string without an error: the watch tells them apart.
std::optional<std::string> stringOf(const AXElementData& element, StringGetter getter) {
  if (hung(element)) return std::nullopt;
  CallWatch watch{element};
  GErrorHolder err;
  OwnedText raw(getter(element.accessible, &err.error));
  if (watch.hungNow() || !raw || err.error) return std::nullopt;
  return std::string(raw.get());
}

const AtspiRect* rawExtents(const AXElementData& element) {
  if (!element.extentsRead && !hung(element)) {
    element.extentsRead = true;
    Ref<AtspiComponent> component = interfaceOf(element, atspi_accessible_get_component_iface);
    if (component) {
      CallWatch watch{element};
      GErrorHolder err;
      AtspiRect* rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &err.error);
      watch.hungNow();
      if (rect && !err.error) {
        element.extents = *rect;
        element.extentsValid = true;
      }
      if (rect) g_free(rect);
    }
  }
  return element.extentsValid ? &element.extents : nullptr;
}

// --- children ----------------------------------------------------------------------------------

std::optional<gint> childCountOf(const AXElementData& element) {
  if (hung(element)) return std::nullopt;
  CallWatch watch{element};
  GErrorHolder err;
  gint count = atspi_accessible_get_child_count(element.accessible, &err.error);
  if (watch.hungNow() || err.error || count < 0) return std::nullopt;
  return count;
}

// Child i, asked of the application (never of libatspi's cache); null when it has none there. A read
// that ran into the timeout marks the application hung, which the caller checks.
Ref<AtspiAccessible> childAt(const AXElementData& element, gint index) {
  if (hung(element)) return nullptr;
  CallWatch watch{element};
  GErrorHolder err;
  Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(element.accessible, index, &err.error));
  if (watch.hungNow() || err.error) return nullptr;
  return child;
}

AXUIElement childElement(const AXElementData& parent, Ref<AtspiAccessible> child) {
  AXUIElement element = wrap(child.release(), parent.pid);
  auto& data = const_cast<AXElementData&>(*element);
  data.offsetX = parent.offsetX;
  data.offsetY = parent.offsetY;
  return element;
}

bool shownState(const AtspiStateSet* set, std::int32_t pid) {
  return atspi_state_set_contains(const_cast<AtspiStateSet*>(set), ATSPI_STATE_SHOWING) ||
         (toolkitOf(pid).gtk4 && atspi_state_set_contains(const_cast<AtspiStateSet*>(set), ATSPI_STATE_VISIBLE));
}

// The element's global frame, when the toolkit reports one it places on screen (toolkits report
// G_MININT32 for widgets scrolled out of view).
std::optional<Rect> globalFrame(const AXElementData& element) {
  const AtspiRect* r = rawExtents(element);
  if (!r || r->x == G_MININT32 || r->y == G_MININT32) return std::nullopt;
  return Rect{{r->x + element.offsetX, r->y + element.offsetY}, {double(r->width), double(r->height)}};
}

bool intersects(const Rect& a, const Rect& b) {
  return a.size.width > 0 && a.size.height > 0 && a.origin.x < b.origin.x + b.size.width &&
         b.origin.x < a.origin.x + a.size.width && a.origin.y < b.origin.y + b.size.height &&
         b.origin.y < a.origin.y + a.size.height;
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

// The children of a container. A container with thousands of children (a scrolled list, grid or
// table) gives only the run of them that is on the display: those scrolled out of view would cost a
// read each and add nothing a user could act on.
std::optional<AXValueList> childrenOf(const AXElementData& element) {
  auto count = childCountOf(element);
  if (!count) return std::nullopt;
  gint first = 0, last = *count - 1;
  if (*count > atspi::kLargeContainerChildren) {
    const Rect display = displayBounds(mainDisplayID());
    auto [start, end] = visibleShare(globalFrame(element), display);
    auto onScreen = [&](std::int64_t i) -> std::optional<bool> {
      Ref<AtspiAccessible> child = childAt(element, static_cast<gint>(i));
      if (hung(element)) return std::nullopt;
      if (!child) return false;
      AXUIElement probe = childElement(element, std::move(child));
      auto set = states(*probe);
      if (!set) return hung(element) ? std::nullopt : std::optional<bool>(false);
      if (!shownState(set->get(), element.pid)) return false;
      auto frame = globalFrame(*probe);
      return frame && intersects(*frame, display);
    };
    auto range = atspi::findVisibleRange(*count, start, end, onScreen);
    if (hung(element)) return std::nullopt;
    if (!range) return AXValueList{};
    first = static_cast<gint>(range->first);
    last = static_cast<gint>(range->last);
  }
  AXValueList out;
  for (gint i = first; i <= last; ++i) {
    Ref<AtspiAccessible> child = childAt(element, i);
    // Reading a child can be what runs into the timeout; the rest are then dropped unasked.
    if (hung(element)) return std::nullopt;
    if (child) out.emplace_back().data = childElement(element, std::move(child));
  }
  return out;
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
    if (!g_ascii_isupper(name[i])) continue;
    // A word is a capital followed by a lower-case letter or digit ("PDF" counts as no word).
    if (i + 1 < name.size() && !g_ascii_isupper(name[i + 1])) ++words;
  }
  return words >= 3;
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
    f.name = stringOf(data, atspi_accessible_get_name).value_or("");
    if (const AtspiRect* r = rawExtents(data); r && r->x != G_MININT32) {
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
    auto& data = const_cast<AXElementData&>(*std::get<AXUIElement>((*children)[i].data));
    auto set = states(data);
    if (!set) continue;
    // GTK 4 marks no top-level SHOWING but its main window; the X window it is paired with decides.
    const bool onScreen =
        atspi_state_set_contains(set->get(), ATSPI_STATE_SHOWING) ||
        (toolkit.gtk4 && placements[i].sureMatch && atspi_state_set_contains(set->get(), ATSPI_STATE_VISIBLE));
    if (!onScreen) continue;
    data.xWindow = placements[i].window;
    data.offsetX = placements[i].offsetX;
    data.offsetY = placements[i].offsetY;
    const bool isActive =
        (active != XCB_NONE && data.xWindow == active) || atspi_state_set_contains(set->get(), ATSPI_STATE_ACTIVE);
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

AXError valueOf(const AXElementData& element, std::optional<AXValue>& value) {
  auto role = roleName(element);
  if (!role) return kAXErrorCannotComplete;
  if (isToggleRole(*role)) {
    auto set = states(element);
    if (!set) return kAXErrorCannotComplete;
    std::int64_t v = 0;
    if (atspi_state_set_contains(set->get(), ATSPI_STATE_INDETERMINATE)) {
      v = 2;
    } else if (atspi_state_set_contains(set->get(), ATSPI_STATE_CHECKED) ||
               atspi_state_set_contains(set->get(), ATSPI_STATE_PRESSED)) {
      v = 1;
    }
    value = AXValue{v};
    return kAXErrorSuccess;
  }
  if (isTextRole(*role)) {
    Ref<AtspiText> text = interfaceOf(element, atspi_accessible_get_text_iface);
    if (!text) return hung(element) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    CallWatch watch{element};
    GErrorHolder err;
    OwnedText raw(atspi_text_get_text(text.get(), 0, kTextValueChars, &err.error));
    if (watch.hungNow() || !raw || err.error) return kAXErrorCannotComplete;
    value = AXValue{std::string(raw.get())};
    return kAXErrorSuccess;
  }
  if (isRangeRole(*role)) {
    Ref<AtspiValue> range = interfaceOf(element, atspi_accessible_get_value_iface);
    if (!range) return hung(element) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    CallWatch watch{element};
    GErrorHolder err;
    double current = atspi_value_get_current_value(range.get(), &err.error);
    if (watch.hungNow() || err.error) return kAXErrorCannotComplete;
    value = AXValue{current};
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError stateAttribute(const AXElementData& element, AtspiStateType state, bool negate, std::optional<AXValue>& value) {
  auto has = hasState(element, state);
  if (!has) return kAXErrorCannotComplete;
  value = AXValue{negate ? !*has : *has};
  return kAXErrorSuccess;
}

// Switches toolkit accessibility on for the whole session: browsers and Electron build their tree
// only then. Once per process is enough; it is never switched back off.
AXError switchSessionAccessibilityOn() {
  static AXError result = [] {
    GErrorHolder err;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.error);
    if (!bus) return kAXErrorCannotComplete;
    GErrorHolder callErr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, atspi::kReadTimeoutMs, nullptr, &callErr.error);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
    return reply ? kAXErrorSuccess : kAXErrorCannotComplete;
  }();
  return result;
}

// The names of the element's actions in AT-SPI order (empty where one cannot be read), or none when the
// application stopped answering.
std::optional<std::vector<std::string>> actionNamesOf(const AXElementData& element, AtspiAction* actions) {
  CallWatch watch{element};
  GErrorHolder err;
  gint count = atspi_action_get_n_actions(actions, &err.error);
  if (watch.hungNow() || err.error) return std::nullopt;
  std::vector<std::string> names;
  for (gint i = 0; i < count; ++i) {
    CallWatch nameWatch{element};
    GErrorHolder nameErr;
    OwnedText raw(atspi_action_get_action_name(actions, i, &nameErr.error));
    if (nameWatch.hungNow()) return std::nullopt;
    names.push_back(raw && !nameErr.error ? raw.get() : "");
  }
  return names;
}

AXError raiseWindow(const AXElementData& element) {
  if (element.xWindow == XCB_NONE) return kAXErrorActionUnsupported;
  xcb_connection_t* conn = x11::connection();
  xcb_ewmh_connection_t* ewmh = x11::ewmh();
  if (!conn || !ewmh) return kAXErrorCannotComplete;
  // Source indication 2: a pager-like tool acting for the user, which window managers obey.
  xcb_ewmh_request_change_active_window(ewmh, 0, element.xWindow, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                        XCB_NONE);
  xcb_flush(conn);
  return kAXErrorSuccess;
}

// The application of a process on the accessibility bus, asking the registry afresh: libatspi's list of
// applications is filled at start and kept up to date only by a main loop this process does not run.
AtspiAccessible* findApplication(std::int32_t pid) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  atspi_accessible_clear_cache(desktop.get());
  GErrorHolder err;
  gint count = atspi_accessible_get_child_count(desktop.get(), &err.error);
  for (gint i = 0; i < count; ++i) {
    GErrorHolder childErr;
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &childErr.error));
    if (!app) continue;
    GErrorHolder pidErr;
    // The bus daemon answers this one, not the application: a hung application is still found.
    guint appPid = atspi_accessible_get_process_id(app.get(), &pidErr.error);
    if (!pidErr.error && appPid == static_cast<guint>(pid)) return app.release();
  }
  return nullptr;
}

void adoptApplication(AXElementData& data, AtspiAccessible* found) {
  atspi_accessible_set_cache_mask(found, kCacheMask);
  data.accessible = found;
  data.readError = kAXErrorSuccess;
  if (toolkits().count(data.pid)) return;
  ToolkitFacts facts;
  auto name = stringOf(data, atspi_accessible_get_toolkit_name);
  facts.gtk = name && g_ascii_strcasecmp(name->c_str(), "gtk") == 0;
  if (facts.gtk) {
    auto version = stringOf(data, atspi_accessible_get_toolkit_version);
    facts.gtk4 = version && version->rfind("4.", 0) == 0;
  }
  toolkits()[data.pid] = facts;
}

// An application found on the bus whose X window is mapped but that lists no top-level yet is still
// building its tree.
bool stillRegistering(const AXElementData& app, bool hasWindow) {
  if (!hasWindow || hung(app)) return false;
  auto count = childCountOf(app);
  return count && *count == 0;
}

// Settles an application element created before its process was on the bus (or before it listed its
// windows): while the process has a mapped window, the registry is asked again until the application
// appears, up to kRegistrationWait after the element was created. A process without a window (a daemon,
// a shell) is not waited for.
void settlePending(const AXElementData& element) {
  if (!element.pending) return;
  auto& data = const_cast<AXElementData&>(element);
  for (;;) {
    const bool hasWindow = !x11::clientWindowsOf(data.pid).empty();
    if (!data.accessible) {
      if (AtspiAccessible* found = findApplication(data.pid)) adoptApplication(data, found);
    }
    if (data.accessible && !stillRegistering(data, hasWindow)) break;
    if (!hasWindow || Clock::now() - data.created >= kRegistrationWait) break;
    std::this_thread::sleep_for(kRegistrationPoll);
  }
  data.pending = false;
}

}  // namespace

AXUIElement axUIElementCreateApplication(std::int32_t pid) {
  const bool running = pid > 0 && kill(pid, 0) == 0;
  const AXError noApplication = running ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
  if (!running || !connected()) return wrap(nullptr, pid, noApplication);
  AXUIElement element = wrap(nullptr, pid, noApplication);
  auto& data = const_cast<AXElementData&>(*element);
  data.application = true;
  data.pending = true;
  if (AtspiAccessible* found = findApplication(pid)) adoptApplication(data, found);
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
    auto text = stringOf(data, attribute == "AXTitle" ? atspi_accessible_get_name : atspi_accessible_get_description);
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
    auto set = states(data);
    if (!set) return kAXErrorCannotComplete;
    value = AXValue{!shownState(set->get(), data.pid)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXFocused") return stateAttribute(data, ATSPI_STATE_FOCUSED, false, value);
  if (attribute == "AXMinimized") return stateAttribute(data, ATSPI_STATE_ICONIFIED, false, value);
  if (attribute == "AXEnabled") {
    auto set = states(data);
    if (!set) return kAXErrorCannotComplete;
    value = AXValue{atspi_state_set_contains(set->get(), ATSPI_STATE_ENABLED) ||
                    atspi_state_set_contains(set->get(), ATSPI_STATE_SENSITIVE)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    const AtspiRect* rect = rawExtents(data);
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
  Ref<AtspiAction> actions = interfaceOf(*element, atspi_accessible_get_action_iface);
  if (!actions) return hung(*element) ? kAXErrorCannotComplete : kAXErrorActionUnsupported;
  auto names = actionNamesOf(*element, actions.get());
  if (!names) return kAXErrorCannotComplete;
  for (std::size_t i = 0; i < names->size(); ++i) {
    if ((*names)[i].empty() || atspi::actionName((*names)[i]) != action) continue;
    CallWatch doWatch{*element};
    GErrorHolder doErr;
    gboolean done = atspi_action_do_action(actions.get(), static_cast<gint>(i), &doErr.error);
    doWatch.hungNow();
    return done && !doErr.error ? kAXErrorSuccess : kAXErrorCannotComplete;
  }
  return kAXErrorActionUnsupported;
}

AXError axUIElementCopyActionNames(const AXUIElement& element, std::optional<AXValue>& names) {
  names.reset();
  if (AXError e = readable(element.get()); e != kAXErrorSuccess) return e;
  AXValueList list;
  if (Ref<AtspiAction> actions = interfaceOf(*element, atspi_accessible_get_action_iface)) {
    auto atspiNames = actionNamesOf(*element, actions.get());
    if (!atspiNames) return kAXErrorCannotComplete;
    for (const std::string& name : *atspiNames)
      if (!name.empty()) list.push_back(AXValue{atspi::actionName(name)});
  } else if (hung(*element)) {
    return kAXErrorCannotComplete;
  }
  if (element->xWindow != XCB_NONE) list.push_back(AXValue{std::string("AXRaise")});
  names = AXValue{std::move(list)};
  return kAXErrorSuccess;
}

bool atspi::applicationHung(std::int32_t pid) { return hungPids().count(pid) != 0; }

}  // namespace platform
