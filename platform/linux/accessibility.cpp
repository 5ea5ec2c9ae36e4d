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
// This file holds the applications (waiting for a late registration) and the seam functions; the parts
// they call are the atspi_*.cpp files, around the element record of atspi_elements.h.
#include "platform/accessibility.h"

#include <atspi/atspi-constants.h>
#include <glib.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/windows.h"

namespace platform {

namespace ax {
namespace {

// How long an application with a mapped window is waited for on the accessibility bus, from the
// moment its element was asked for, and how often the registry is asked again meanwhile.
constexpr auto kRegistrationWait = std::chrono::seconds(3);
constexpr auto kRegistrationPoll = std::chrono::milliseconds(50);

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
  facts.gtk2 = name && g_ascii_strcasecmp(name->c_str(), "gail") == 0;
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
    const bool hasWindow = !desktop::windowsOf(data.pid).empty();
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
}  // namespace ax

AXUIElement axUIElementCreateApplication(std::int32_t pid) {
  const bool running = pid > 0 && kill(pid, 0) == 0;
  const AXError noApplication = running ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
  AXUIElement element = ax::wrap({}, pid, noApplication);
  if (!running || !atspi::accessibilityBusOpen()) return element;
  ax::walkStart() = ax::Clock::now();
  auto& data = ax::mutableData(element);
  data.application = true;
  data.pending = true;
  data.ref.path = atspi::kRootPath;
  if (auto found = ax::findApplication(pid)) ax::adoptApplication(data, std::move(*found));
  return element;
}

AXError axUIElementCopyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                      std::optional<AXValue>& value) {
  value.reset();
  if (AXError e = ax::readable(element.get()); e != kAXErrorSuccess) return e;
  const AXElementData& data = *element;
  if (attribute == "AXRole") {
    auto role = ax::roleName(data);
    if (!role) return kAXErrorCannotComplete;
    value = AXValue{std::move(*role)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle" || attribute == "AXDescription") {
    auto text = attribute == "AXTitle" ? ax::nameOf(data) : ax::descriptionOf(data);
    if (!text) return kAXErrorCannotComplete;
    if (const ax::ToolkitFacts toolkit = ax::toolkitOf(data.pid);
        toolkit.gtk && ax::placeholderName(*text, toolkit.gtk4))
      text->clear();
    value = AXValue{std::move(*text)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXValue") return ax::valueOf(data, value);
  if (attribute == "AXHidden") {
    // The application element carries no SHOWING state of its own (toolkits set none there); reading it as
    // hidden would end every walk that starts at it before its windows.
    if (data.application) return kAXErrorAttributeUnsupported;
    auto states = ax::statesOf(data);
    if (!states) return kAXErrorCannotComplete;
    const bool shown = ax::shownState(*states, data.pid) || ax::shownInOpenMenu(data, *states);
    value = AXValue{!shown || ax::menuBarShowsNothing(data)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXFocused") return ax::stateAttribute(data, ATSPI_STATE_FOCUSED, value);
  if (attribute == "AXMinimized") return ax::stateAttribute(data, ATSPI_STATE_ICONIFIED, value);
  if (attribute == "AXSelectable") return ax::stateAttribute(data, ATSPI_STATE_SELECTABLE, value);
  if (attribute == "AXFocusable") return ax::stateAttribute(data, ATSPI_STATE_FOCUSABLE, value);
  if (attribute == "AXTitleUIElement") {
    auto label = ax::labelledByOf(data);
    if (!label) return ax::hung(data) ? kAXErrorCannotComplete : kAXErrorNoValue;
    value = AXValue{std::move(*label)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXEnabled") {
    auto states = ax::statesOf(data);
    if (!states) return kAXErrorCannotComplete;
    value = AXValue{ax::contains(*states, ATSPI_STATE_ENABLED) || ax::contains(*states, ATSPI_STATE_SENSITIVE)};
    return kAXErrorSuccess;
  }
  if (attribute == "AXPosition" || attribute == "AXSize") {
    const ax::Extents* rect = ax::extentsOf(data);
    if (!rect) return ax::hung(data) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    // GTK answers (-1, -1, -1, -1) for an object it has not placed (a notebook tab without its label);
    // shifted onto a window on Wayland, that would be a point on screen.
    if (rect->width < 0 || rect->height < 0) return kAXErrorNoValue;
    AXValueWrapper w;
    if (attribute == "AXPosition") {
      w.type = AXValueType::cgPoint;
      w.values[0] = rect->x * data.scale + data.offsetX;
      w.values[1] = rect->y * data.scale + data.offsetY;
    } else {
      w.type = AXValueType::cgSize;
      w.values[0] = rect->width * data.scale;
      w.values[1] = rect->height * data.scale;
    }
    value = AXValue{w};
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren" || (attribute == "AXWindows" && data.application)) {
    if (!ax::walkTimeLeft()) return kAXErrorCannotComplete;
    auto list = attribute == "AXWindows" ? ax::topLevelsOf(data) : ax::childrenOf(data);
    if (!list || ax::hung(data)) return kAXErrorCannotComplete;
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
  return ax::switchSessionAccessibilityOn();
}

AXError axUIElementPerformAction(const AXUIElement& element, std::string_view action) {
  if (AXError e = ax::readable(element.get()); e != kAXErrorSuccess) return e;
  if (action == "AXRaise") return ax::raiseWindow(*element);
  auto names = ax::actionNamesOf(*element);
  if (!names) return ax::hung(*element) ? kAXErrorCannotComplete : kAXErrorActionUnsupported;
  for (std::size_t i = 0; i < names->size(); ++i) {
    if ((*names)[i].empty() || atspi::actionName((*names)[i]) != action) continue;
    atspi::Reply done = ax::ask(element->pid, atspi::method(element->ref, atspi::kActionInterface, "DoAction",
                                                            g_variant_new("(i)", static_cast<gint32>(i)), "(b)"));
    gboolean ok = FALSE;
    if (done.status == atspi::CallStatus::ok) g_variant_get(done.value.get(), "(b)", &ok);
    return ok ? kAXErrorSuccess : kAXErrorCannotComplete;
  }
  return kAXErrorActionUnsupported;
}

AXError axUIElementCopyActionNames(const AXUIElement& element, std::optional<AXValue>& names) {
  names.reset();
  if (AXError e = ax::readable(element.get()); e != kAXErrorSuccess) return e;
  AXValueList list;
  if (auto atspiNames = ax::actionNamesOf(*element)) {
    for (const std::string& name : *atspiNames)
      if (!name.empty()) list.push_back(AXValue{atspi::actionName(name)});
  } else if (ax::hung(*element)) {
    return kAXErrorCannotComplete;
  }
  if (element->window != desktop::kNoWindow) list.push_back(AXValue{std::string("AXRaise")});
  names = AXValue{std::move(list)};
  return kAXErrorSuccess;
}

}  // namespace platform
