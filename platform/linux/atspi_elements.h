// The element record of the AT-SPI accessibility service and what its parts (reads, actions, children,
// top-levels, values, applications) call of one another. Private to platform/linux/accessibility.cpp and
// the atspi_*.cpp files.
#pragma once

#include <atspi/atspi-constants.h>
#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "platform/geometry.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/windows.h"

namespace platform {

namespace ax {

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

}  // namespace ax

struct AXElementData {
  atspi::ObjectRef ref;  // empty bus name: every read fails with readError
  AXError readError = kAXErrorInvalidUIElement;
  std::int32_t pid = 0;
  bool application = false;
  // An application element whose process has a window but is not on the accessibility bus yet (or lists
  // no window yet): it is looked up again on the first read (toolkits register late, GTK 4 from an
  // idle callback).
  mutable bool pending = false;
  ax::Clock::time_point created = ax::Clock::now();
  // Global = the toolkit's extents * scale + offset: a toolkit scaled on X11 counts in units of its own,
  // and GTK 4 reports window-relative extents (window_placement.h).
  mutable double scale = 1;
  // In a scaled window, the parent's extents as this element was listed: an element reporting its
  // parent's rectangle times the scale counts in pixels, and so does its subtree (settleScale).
  std::optional<ax::Extents> scaledParent;
  mutable bool scaleSettled = false;
  double offsetX = 0;
  double offsetY = 0;
  desktop::WindowId window = desktop::kNoWindow;  // top-level windows only: the window that shows it
  // The parent's AT-SPI role when it was known as this element was listed (a menu's role name needs it).
  std::optional<std::uint32_t> parentRole;
  // GTK 2 only: the menu bar and menus above this element, outermost first (atspi_gtk2_menus.cpp).
  std::vector<atspi::ObjectRef> menuPath;
  // A subtree of another toolkit hosted in a GTK widget that places it elsewhere (LibreOffice's VCL below
  // GTK's native menu bar; atspi_hosted_frames.cpp). The parent's extents when it was listed (whether this
  // element is such a subtree's root is decided from them), the correction of the hosted subtree this
  // element lies in (inherited), and whether this element is a GTK widget of its own (then it is right).
  std::optional<ax::Extents> parentExtents;
  mutable std::optional<std::pair<double, double>> hostedShift;
  mutable ax::Once<bool> gtkWidget;
  mutable bool hostedSettled = false;  // the correction, if any, is in `extents`
  // A menu: the offset that places its items, which lie on a popup surface of their own (atspi_children.cpp).
  mutable ax::Once<std::pair<double, double>> popupOffset;
  mutable ax::Once<std::uint32_t> role;
  mutable ax::Once<std::uint64_t> states;
  mutable ax::Once<ax::Extents> extents;
  mutable ax::Once<std::string> name;
  mutable ax::Once<std::string> description;
  mutable ax::Once<std::int32_t> childCount;
  mutable ax::Once<std::vector<std::string>> actions;  // AT-SPI names, in order; empty where one is unreadable
  mutable ax::Once<std::string> text;                  // the value of a text role, at most kTextValueChars
  // The child list when it was read ahead with the element's subtree; handed over on the first read.
  mutable std::optional<std::vector<AXUIElement>> children;
};

namespace ax {

using atspi::CallStatus;
using atspi::Reply;
using atspi::Request;

// Toolkits report this for the position of a widget scrolled out of view.
constexpr double kNoPosition = G_MININT32;

// What the toolkit of an application decides about reading it.
struct ToolkitFacts {
  bool gtk = false;  // names like "GtkButton" are placeholders, not labels
  // GTK 4: extents are relative to the window, and SHOWING is never set below it (VISIBLE is the
  // nearest thing to "on screen"), nor on dialogs.
  bool gtk4 = false;
  // GTK 2 (gail): the items of an open menu carry no SHOWING state (atspi_gtk2_menus.cpp).
  bool gtk2 = false;
  // Answers Properties.GetAll on accessible objects. Qt 5 crashes on it, so it is asked only of
  // toolkits known to answer it (GTK's own bridges); the others are read one property per request.
  bool allProperties = false;
};

// The requests of one round trip into an application, each with what to do with its answer.
struct Batch {
  std::vector<Request> requests;
  std::vector<std::function<void(const Reply&)>> onReply;

  void add(Request request, std::function<void(const Reply&)> handle) {
    requests.push_back(std::move(request));
    onReply.push_back(std::move(handle));
  }
};

inline AXUIElement wrap(atspi::ObjectRef ref, std::int32_t pid, AXError readError = kAXErrorSuccess) {
  auto* data = new AXElementData;
  data->readError = ref.bus.empty() ? readError : kAXErrorSuccess;
  data->ref = std::move(ref);
  data->pid = pid;
  return AXUIElement(data, [](const AXElementData* d) { delete d; });
}

inline AXElementData& mutableData(const AXUIElement& element) { return const_cast<AXElementData&>(*element); }

inline bool contains(std::uint64_t states, AtspiStateType state) { return (states >> state) & 1u; }

// The fact, read by `read` the first time it is asked for.
template <typename T, typename Read>
std::optional<T> cachedRead(Once<T>& fact, Read read) {
  if (!fact.read) fact = {true, read()};
  return fact.value;
}

// What each part defines for the others; the comments are at the definitions.

// --- reads (atspi_reads.cpp) ----------------------------------------------------------------------

bool hung(std::int32_t pid);
bool hung(const AXElementData& element);
std::map<std::int32_t, ToolkitFacts>& toolkits();
ToolkitFacts toolkitOf(std::int32_t pid);
// Extents in screen coordinates, or relative to the toolkit's own window (atspi::kWindowCoordinates).
Request extentsRequest(const atspi::ObjectRef& ref, std::uint32_t coordinates = atspi::kScreenCoordinates);
// The extents an answer to extentsRequest carries; nothing when it failed.
std::optional<Extents> extentsFrom(const Reply& r);
Reply ask(std::int32_t pid, const Request& request);
std::vector<Reply> askAll(std::int32_t pid, std::vector<Request>& requests);
std::optional<std::string> stringOf(const Reply& r);
std::optional<std::int32_t> int32Of(const Reply& r);
std::optional<std::uint64_t> statesOf(const AXElementData& e);
const Extents* extentsOf(const AXElementData& e);
void settleScale(const AXElementData& e);
std::optional<std::int32_t> intProperty(const AXElementData& e, const char* interface, const char* name);
std::optional<std::string> nameOf(const AXElementData& e);
std::optional<std::string> descriptionOf(const AXElementData& e);
std::optional<std::int32_t> childCountOf(const AXElementData& e);
std::optional<std::string> roleName(const AXElementData& e);
void run(std::int32_t pid, Batch& batch);
void addFacts(Batch& batch, const std::vector<const AXElementData*>& elements, bool placementOnly = false);
void prefetch(std::int32_t pid, const std::vector<const AXElementData*>& elements, bool placementOnly = false);
std::optional<Rect> globalFrame(const AXElementData& e);
bool shownState(std::uint64_t states, std::int32_t pid);
bool intersects(const Rect& a, const Rect& b);

// --- hosted subtrees (atspi_hosted_frames.cpp) -------------------------------------------------

void addHostedReads(Batch& batch, const AXElementData& e);
void settleHosted(const AXElementData& e);
void inheritHosted(const AXElementData& parent, AXElementData& child);
bool menuBarShowsNothing(const AXElementData& e);

// --- GTK 2's open menus (atspi_gtk2_menus.cpp) --------------------------------------------------

void inheritMenuPath(const AXElementData& parent, AXElementData& child);
bool shownInOpenMenu(const AXElementData& e, std::uint64_t states);

// --- actions (atspi_actions.cpp) ------------------------------------------------------------------

std::optional<std::vector<std::string>> actionNamesOf(const AXElementData& e);
void addActionReads(Batch& counts, Batch& names, const std::vector<const AXElementData*>& children);
void prefetchActions(std::int32_t pid, const std::vector<const AXElementData*>& children);

// --- children (atspi_children.cpp) ----------------------------------------------------------------

Clock::time_point& walkStart();
bool walkTimeLeft();
std::optional<AXValueList> childrenOf(const AXElementData& e);
// The first element of its labelled-by relation: the label a user reads next to a field or slider.
std::optional<AXUIElement> labelledByOf(const AXElementData& e);

// --- top-levels (atspi_top_levels.cpp) ------------------------------------------------------------

std::optional<AXValueList> topLevelsOf(const AXElementData& app);

// --- values (atspi_values.cpp) --------------------------------------------------------------------

AXError valueOf(const AXElementData& e, std::optional<AXValue>& value);
AXError stateAttribute(const AXElementData& e, AtspiStateType state, std::optional<AXValue>& value);
bool placeholderName(std::string_view name, bool gtk4);
AXError switchSessionAccessibilityOn();
AXError raiseWindow(const AXElementData& element);

}  // namespace ax

}  // namespace platform
