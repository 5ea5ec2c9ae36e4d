// Accessibility over AT-SPI2: elements are AtspiAccessible objects of the accessibility bus. Role, name,
// states and children come from libatspi's cache; extents are fetched once per element. GTK 4 reports
// extents relative to its own window, so each top-level window's X11 position corrects its elements.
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

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/x_connection.h"

namespace platform {

struct AXElementData {
  AtspiAccessible* accessible = nullptr;  // null: every read fails with readError
  AXError readError = kAXErrorInvalidUIElement;
  std::int32_t pid = 0;
  bool application = false;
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

using Clock = std::chrono::steady_clock;

// A call that took this long ran into the timeout: the application is not answering. Time decides, since
// libatspi reports no error at all for a property read or a call over a direct connection that timed out.
constexpr auto kHungAfter = std::chrono::milliseconds(atspi::kReadTimeoutMs * 9 / 10);
// At most this much of a text is read for a value; a document is never fetched whole.
constexpr int kTextValueChars = 400;
// Extents and X geometry can differ by rounding in scaled toolkits.
constexpr double kSizeSlack = 1.5;

std::set<std::int32_t>& hungPids() {
  static std::set<std::int32_t> pids;
  return pids;
}

// Applications whose toolkit never sets SHOWING below the window (GTK 4): there VISIBLE is the
// nearest thing to "on screen".
std::set<std::int32_t>& visibleMeansShownPids() {
  static std::set<std::int32_t> pids;
  return pids;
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

// Whether reads may go to the application at all.
AXError readable(const AXElementData* element) {
  if (!element) return kAXErrorIllegalArgument;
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

// --- X11 side of a top-level window -------------------------------------------------------------

struct XWindowFacts {
  xcb_window_t window = XCB_NONE;
  std::uint32_t pid = 0;
  std::string title;
  double x = 0, y = 0, width = 0, height = 0;       // root position and size of the X window
  double left = 0, right = 0, top = 0, bottom = 0;  // client-side decoration (_GTK_FRAME_EXTENTS)
};

std::vector<XWindowFacts> clientWindowsOf(std::int32_t pid) {
  std::vector<XWindowFacts> out;
  xcb_connection_t* conn = x11::connection();
  xcb_ewmh_connection_t* ewmh = x11::ewmh();
  if (!conn || !ewmh) return out;
  xcb_ewmh_get_windows_reply_t clients;
  if (!xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, 0), &clients, nullptr)) return out;
  for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
    XWindowFacts facts;
    facts.window = clients.windows[i];
    if (!xcb_ewmh_get_wm_pid_reply(ewmh, xcb_ewmh_get_wm_pid(ewmh, facts.window), &facts.pid, nullptr) ||
        facts.pid != static_cast<std::uint32_t>(pid))
      continue;
    auto geometry = x11::reply(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, facts.window), nullptr));
    auto translated = x11::reply(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, facts.window, x11::root(), 0, 0), nullptr));
    if (!geometry || !translated) continue;
    facts.x = translated->dst_x;
    facts.y = translated->dst_y;
    facts.width = geometry->width;
    facts.height = geometry->height;
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(ewmh, xcb_ewmh_get_wm_name(ewmh, facts.window), &name, nullptr)) {
      facts.title.assign(name.strings, name.strings_len);
      xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    }
    xcb_atom_t frameAtom = x11::atom("_GTK_FRAME_EXTENTS");
    if (frameAtom != XCB_ATOM_NONE) {
      auto frame = x11::reply(xcb_get_property_reply(
          conn, xcb_get_property(conn, 0, facts.window, frameAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
      if (frame && frame->format == 32 && xcb_get_property_value_length(frame.get()) == 16) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(frame.get()));
        facts.left = v[0];
        facts.right = v[1];
        facts.top = v[2];
        facts.bottom = v[3];
      }
    }
    out.push_back(std::move(facts));
  }
  xcb_ewmh_get_windows_reply_wipe(&clients);
  return out;
}

struct Inset {
  double left = 0;
  double top = 0;
};

// Widest client-side decoration (shadow and border) a toolkit draws around its content.
constexpr double kMaxDecoration = 128;

bool near(double a, double b) { return std::fabs(a - b) <= kSizeSlack; }

// Finds the X window that shows a top-level accessible and from it the shift that makes the
// toolkit's extents global: the window's content (inside the client-side shadow) is where the
// toolkit's frame really is.
void placeWindow(AXElementData& window, const std::vector<XWindowFacts>& candidates) {
  const AtspiRect* frame = rawExtents(window);
  std::string title = stringOf(window, atspi_accessible_get_name).value_or("");
  const XWindowFacts* best = nullptr;
  int bestScore = 0;
  Inset bestInset;
  for (const XWindowFacts& x : candidates) {
    int score = 1;
    Inset inset{x.left, x.top};
    if (frame) {
      if (near(frame->width, x.width - x.left - x.right) && near(frame->height, x.height - x.top - x.bottom)) {
        score += 4;
      } else if (near(frame->width, x.width) && near(frame->height, x.height)) {
        score += 4;
        inset = {0, 0};  // the toolkit counts the shadow as part of its frame
      } else if (frame->width <= x.width && frame->height <= x.height && x.width - frame->width <= kMaxDecoration &&
                 x.height - frame->height <= kMaxDecoration) {
        // A decoration the window does not announce: assume it is drawn evenly around the content.
        score += 2;
        inset = {(x.width - frame->width) / 2, (x.height - frame->height) / 2};
      }
    }
    if (!title.empty() && title == x.title) score += 1;
    if (score > bestScore) {
      best = &x;
      bestScore = score;
      bestInset = inset;
    }
  }
  if (!best) return;
  window.xWindow = best->window;
  if (!frame) return;
  window.offsetX = best->x + bestInset.left - frame->x;
  window.offsetY = best->y + bestInset.top - frame->y;
}

// --- children ----------------------------------------------------------------------------------

std::optional<std::vector<Ref<AtspiAccessible>>> childrenOf(const AXElementData& element) {
  if (hung(element)) return std::nullopt;
  CallWatch watch{element};
  GErrorHolder err;
  gint count = atspi_accessible_get_child_count(element.accessible, &err.error);
  if (watch.hungNow() || err.error || count < 0) return std::nullopt;
  std::vector<Ref<AtspiAccessible>> out;
  for (gint i = 0; i < count; ++i) {
    CallWatch childWatch{element};
    GErrorHolder childErr;
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(element.accessible, i, &childErr.error));
    if (childWatch.hungNow()) return std::nullopt;
    if (child && !childErr.error) out.push_back(std::move(child));
  }
  return out;
}

AXValueList childElements(const AXElementData& parent, bool windowsOnly) {
  AXValueList list;
  auto children = childrenOf(parent);
  if (!children) return list;
  std::vector<XWindowFacts> xWindows;
  if (parent.application) xWindows = clientWindowsOf(parent.pid);
  for (Ref<AtspiAccessible>& child : *children) {
    // Reading a child can be what runs into the timeout; the rest are then dropped unasked.
    if (hung(parent)) break;
    if (windowsOnly) {
      auto role = roleOf(parent, child.get());
      if (!role || !atspi::isWindowRole(*role)) continue;
    }
    AXUIElement element = wrap(child.release(), parent.pid);
    auto& data = const_cast<AXElementData&>(*element);
    if (parent.application) {
      placeWindow(data, xWindows);
    } else {
      data.offsetX = parent.offsetX;
      data.offsetY = parent.offsetY;
    }
    list.emplace_back().data = std::move(element);
  }
  return list;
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

}  // namespace

AXUIElement axUIElementCreateApplication(std::int32_t pid) {
  const AXError noProcess = (pid > 0 && kill(pid, 0) == 0) ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
  if (pid <= 0 || !connected()) return wrap(nullptr, pid, noProcess);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return wrap(nullptr, pid, noProcess);
  AtspiAccessible* found = nullptr;
  GErrorHolder err;
  gint count = atspi_accessible_get_child_count(desktop, &err.error);
  for (gint i = 0; i < count && !found; ++i) {
    GErrorHolder childErr;
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &childErr.error);
    if (!app) continue;
    GErrorHolder pidErr;
    // The bus daemon answers this one, not the application: a hung application is still found.
    guint appPid = atspi_accessible_get_process_id(app, &pidErr.error);
    if (!pidErr.error && appPid == static_cast<guint>(pid)) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  if (!found) return wrap(nullptr, pid, noProcess);
  atspi_accessible_set_cache_mask(found, ATSPI_CACHE_DEFAULT);
  AXUIElement element = wrap(found, pid);
  const_cast<AXElementData&>(*element).application = true;
  auto toolkit = stringOf(*element, atspi_accessible_get_toolkit_name);
  auto version = toolkit == "GTK" ? stringOf(*element, atspi_accessible_get_toolkit_version) : std::nullopt;
  if (version && version->rfind("4.", 0) == 0) visibleMeansShownPids().insert(pid);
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
    bool shown = atspi_state_set_contains(set->get(), ATSPI_STATE_SHOWING) ||
                 (visibleMeansShownPids().count(data.pid) && atspi_state_set_contains(set->get(), ATSPI_STATE_VISIBLE));
    value = AXValue{!shown};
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
    AXValueList list = childElements(data, attribute == "AXWindows");
    if (hung(data)) return kAXErrorCannotComplete;
    value.emplace();
    value->data.emplace<AXValueList>(std::move(list));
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
