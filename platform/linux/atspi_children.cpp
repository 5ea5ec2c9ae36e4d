// The children of an element: one call for a container of ordinary size, the visible run for a very
// large one (visible_range.h), and the subtree below read ahead a level at a time for the walk to come.
#include <atspi/atspi-constants.h>
#include <glib.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/display.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/visible_range.h"
#include "platform/linux/window_placement.h"

namespace platform::ax {

namespace {

// Levels of a subtree read ahead of a walk (the walk goes 20 deep at most).
constexpr int kReadAheadLevels = 20;
// Safety bound on the child-list reads of one application's walk, counted from the creation of its
// application element: past it, child lists read as unavailable, so that a walk over an enormous tree
// ends with what it has collected instead of running for minutes.
constexpr auto kWalkDeadline = std::chrono::seconds(5);

bool hasRole(const AXElementData& e, AtspiRole role) { return e.role.read && e.role.value == std::uint32_t{role}; }

// The offset that places an element on a popup surface, from the element the popup drops from. A GTK 3
// menu's items lie on the popup surface the menu opens in (a combo box's list: the menu itself too), and
// the toolkit reports them within that surface, shifted to where it believes the surface is; on GNOME that
// belief is off by the position of the element the menu drops from (mousepad's File menu read 55 points
// too high). Where the compositor tells its popups, they are placed from the corner of the popup that
// holds them. An element whose screen and window extents agree lies in its window (GTK 4's menus, a combo
// box's own entry), and keeps the inherited offset.
std::optional<std::pair<double, double>> popupOffset(const AXElementData& menu, const atspi::ObjectRef& item) {
  const std::vector<Rect> popups = desktop::popupsOf(menu.pid);
  if (popups.empty()) return std::nullopt;
  std::vector<Request> requests;
  requests.push_back(extentsRequest(item));
  requests.push_back(extentsRequest(item, atspi::kWindowCoordinates));
  const std::vector<Reply> replies = askAll(menu.pid, requests);
  if (replies.size() != 2) return std::nullopt;
  const std::optional<Extents> screen = extentsFrom(replies[0]), window = extentsFrom(replies[1]);
  for (const auto& e : {screen, window})
    if (!e || e->width <= 0 || e->height <= 0) return std::nullopt;
  if (screen->x == window->x && screen->y == window->y) return std::nullopt;
  const auto origin =
      desktop::popupOrigin(popups, globalFrame(menu), Rect{{window->x, window->y}, {window->width, window->height}});
  if (!origin) return std::nullopt;
  return std::pair{origin->x - (screen->x - window->x) * menu.scale, origin->y - (screen->y - window->y) * menu.scale};
}

AXUIElement childElement(const AXElementData& parent, atspi::ObjectRef ref) {
  // A menu's items share its popup, asked once; a combo box's children are few and only its list is on one.
  std::optional<std::pair<double, double>> popupShift;
  if (hasRole(parent, ATSPI_ROLE_MENU)) {
    if (!parent.popupOffset.read) {
      parent.popupOffset.read = true;
      parent.popupOffset.value = popupOffset(parent, ref);
    }
    popupShift = parent.popupOffset.value;
  } else if (hasRole(parent, ATSPI_ROLE_COMBO_BOX)) {
    popupShift = popupOffset(parent, ref);
  }
  AXUIElement element = wrap(std::move(ref), parent.pid);
  if (parent.extents.read) settleScale(parent);
  mutableData(element).scale = parent.scale;
  if (parent.scale != 1 && parent.extents.value) mutableData(element).scaledParent = parent.extents.value;
  mutableData(element).offsetX = popupShift ? popupShift->first : parent.offsetX;
  mutableData(element).offsetY = popupShift ? popupShift->second : parent.offsetY;
  mutableData(element).parentRole = parent.role.value;
  inheritMenuPath(parent, mutableData(element));
  inheritHosted(parent, mutableData(element));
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
  if (menuBarShowsNothing(e)) return false;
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

}  // namespace

Clock::time_point& walkStart() {
  static Clock::time_point start = Clock::now();
  return start;
}

bool walkTimeLeft() { return Clock::now() - walkStart() < kWalkDeadline; }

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

std::optional<AXUIElement> labelledByOf(const AXElementData& e) {
  Reply r = ask(e.pid, atspi::method(e.ref, atspi::kAccessibleInterface, "GetRelationSet", nullptr, "(a(ua(so)))"));
  if (r.status != CallStatus::ok) return std::nullopt;
  std::optional<AXUIElement> label;
  GVariant* relations = g_variant_get_child_value(r.value.get(), 0);
  for (gsize i = 0; i < g_variant_n_children(relations) && !label; ++i) {
    GVariant* relation = g_variant_get_child_value(relations, i);
    guint32 type = 0;
    g_variant_get_child(relation, 0, "u", &type);
    GVariant* targets = g_variant_get_child_value(relation, 1);
    if (type == ATSPI_RELATION_LABELLED_BY && g_variant_n_children(targets) > 0) {
      GVariant* so = g_variant_get_child_value(targets, 0);
      if (auto ref = atspi::objectRefOf(so)) label = childElement(e, std::move(*ref));
      g_variant_unref(so);
    }
    g_variant_unref(targets);
    g_variant_unref(relation);
  }
  g_variant_unref(relations);
  return label;
}

}  // namespace platform::ax
