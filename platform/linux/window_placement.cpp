#include "platform/linux/window_placement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

namespace platform::desktop {

namespace {

// Extents and X geometry can differ by rounding in scaled toolkits.
constexpr double kSizeSlack = 1.5;
// Widest client-side decoration (shadow and border) a toolkit draws around its content.
constexpr double kMaxDecoration = 128;
// Screen pixels per toolkit unit that a toolkit may be scaled by on X11, least first: GTK's GDK_SCALE is a
// whole number, Qt's and Chromium's factors come in any step, of which quarters are what is set.
constexpr double kScales[] = {1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75, 3, 3.5, 4};

bool near(double a, double b) { return std::fabs(a - b) <= kSizeSlack; }

// Whether a length the toolkit reports (in whole units of its own) is `pixels` at `scale`.
bool fits(double units, double pixels, double scale) { return near(units, pixels / scale); }

struct Inset {
  double left = 0, top = 0;
};

struct Evidence {
  int score = 0;  // 0: no pairing
  bool sure = false;
  Inset inset;
  double scale = 1;
  bool scaleFromSize = false;  // the scale is this window's own, not assumed
};

Evidence evidenceFor(const TopLevelFacts& top, const ClientWindow& x) {
  Evidence e;
  e.score = 1;  // same process
  e.inset = {x.left, x.top};
  if (!top.name.empty() && top.name == x.title) {
    e.score += 4;
    e.sure = true;
  }
  if (!top.width || !top.height) return e;
  const double w = *top.width, h = *top.height;
  // What the top-level's frame may cover: the window less its announced decoration, the window whole
  // (the toolkit counts its decoration into its frame), the window in the window manager's frame
  // (GTK 3 under a decorating window manager), or the client's whole surface where the compositor tells
  // it (GTK 3 on GNOME, its shadow included); each with where the window starts inside the frame.
  struct Cover {
    double width, height;
    Inset inset;
  };
  std::vector<Cover> covers = {
      {x.width - x.left - x.right, x.height - x.top - x.bottom, {x.left, x.top}},
      {x.width, x.height, {0, 0}},
      {x.width + x.frameLeft + x.frameRight, x.height + x.frameTop + x.frameBottom, {-x.frameLeft, -x.frameTop}},
  };
  if (x.surface)
    covers.push_back(
        {x.surface->size.width, x.surface->size.height, {x.surface->origin.x - x.x, x.surface->origin.y - x.y}});
  // Wayland toolkits report logical points, the compositor's own unit: no factor between them.
  const std::size_t scales = x.surfaceRelative ? 1 : std::size(kScales);
  for (std::size_t s = 0; s < scales; ++s) {
    for (const Cover& c : covers) {
      if (!fits(w, c.width, kScales[s]) || !fits(h, c.height, kScales[s])) continue;
      e.score += 4;
      e.sure = true;
      e.inset = c.inset;
      e.scale = kScales[s];
      e.scaleFromSize = true;
      return e;
    }
  }
  if (x.surfaceRelative && x.left + x.right + x.top + x.bottom == 0 && w >= x.width && h >= x.height &&
      std::min(w - x.width, h - x.height) <= 2 * kMaxDecoration) {
    // A client-side shadow that the toolkit counts into its frame and the compositor's window geometry
    // leaves out (GTK 3, Chromium on Wayland). Where the frame's content starts tells the shadow's left
    // and top (GTK 3 floating: 26 and 23, the shadow being offset downwards; Chromium under KWin: 16 and
    // 10, with 32 below). Where nothing tells, the margin is taken as even, from the smaller difference: a
    // window larger than its tile is cut by the compositor, which makes the other difference larger than
    // twice the margin (Chromium under sway: 10 on every side, measured on the screen).
    const double margin = std::min(w - x.width, h - x.height) / 2;
    const bool childrenTell = top.contentLeft && top.contentTop && *top.contentLeft > 0 && *top.contentTop > 0 &&
                              *top.contentLeft <= w - x.width && *top.contentTop <= h - x.height;
    e.score += 3;
    e.sure = true;
    e.inset = childrenTell ? Inset{-*top.contentLeft, -*top.contentTop} : Inset{-margin, -margin};
    return e;
  }
  if (x.surfaceRelative && x.left + x.right + x.top + x.bottom == 0 && near(w, x.width) && h < x.height - kSizeSlack &&
      x.height - h <= kMaxDecoration) {
    // A title bar the compositor draws above the client and counts into the only geometry it tells (KWin's
    // frame geometry around a window it decorates: 37 points of Breeze's bar, no side borders).
    e.score += 3;
    e.sure = true;
    e.inset = {0, x.height - h};
    return e;
  }
  if (x.left + x.right + x.top + x.bottom != 0) return e;
  if (x.surfaceRelative && w <= x.width && h <= x.height) {
    // A decoration the client draws itself inside its window where the compositor draws none (Qt on
    // GNOME: a 30 point title bar and 3 point borders, its top-level 706x533 less 6x33): thin borders of
    // one width on the sides and at the bottom, the rest above.
    const double dx = x.width - w, dy = x.height - h;
    if (dx <= kMaxDecoration && dy <= kMaxDecoration && dy > dx + kSizeSlack) {
      e.score += 2;
      e.inset = {dx / 2, dy - dx / 2};
      return e;
    }
  }
  // A decoration the window does not announce (GTK 4 under a window manager without
  // _GTK_FRAME_EXTENTS draws a solid border): even on every side, so both axes leave the same margin,
  // which tells the scale too (gnome-calculator at GDK_SCALE=2: 355x486 in a 730x992 window).
  for (std::size_t s = 0; s < scales; ++s) {
    const double f = kScales[s];
    const double dx = x.width - w * f, dy = x.height - h * f;
    if (dx < -kSizeSlack * f || dy < -kSizeSlack * f || dx > kMaxDecoration || dy > kMaxDecoration ||
        std::fabs(dx - dy) > kSizeSlack * f)
      continue;
    e.score += 2;
    e.inset = {dx / 2, dy / 2};
    e.scale = f;
    e.scaleFromSize = true;
    return e;
  }
  return e;
}

}  // namespace

std::vector<Placement> placeTopLevels(const std::vector<TopLevelFacts>& topLevels,
                                      const std::vector<ClientWindow>& windows, bool windowRelative) {
  std::vector<Placement> placements(topLevels.size());
  struct Pair {
    std::size_t top, window;
    Evidence evidence;
  };
  std::vector<Pair> pairs;
  for (std::size_t t = 0; t < topLevels.size(); ++t)
    for (std::size_t w = 0; w < windows.size(); ++w) pairs.push_back({t, w, evidenceFor(topLevels[t], windows[w])});
  // Strongest evidence first; ties keep the toolkit's and the window manager's order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.evidence.score > b.evidence.score; });
  std::vector<bool> topTaken(topLevels.size()), windowTaken(windows.size());
  std::vector<const Pair*> chosen(topLevels.size(), nullptr);
  for (const Pair& p : pairs) {
    if (topTaken[p.top] || windowTaken[p.window]) continue;
    topTaken[p.top] = windowTaken[p.window] = true;
    chosen[p.top] = &p;
  }
  // The scale of a toolkit is the process's (GDK_SCALE) or the screen's (Qt): a top-level that shows no
  // scale of its own takes the one its process's windows agree on.
  std::optional<double> processScale;
  bool agreed = true;
  for (const Pair* p : chosen) {
    if (!p || !p->evidence.scaleFromSize) continue;
    if (processScale && *processScale != p->evidence.scale) agreed = false;
    processScale = p->evidence.scale;
  }
  const double assumedScale = agreed && processScale ? *processScale : 1;
  for (std::size_t t = 0; t < topLevels.size(); ++t) {
    Placement& placement = placements[t];
    const Pair* p = chosen[t];
    placement.scale = p && p->evidence.scaleFromSize ? p->evidence.scale : assumedScale;
    if (!p) continue;
    const TopLevelFacts& top = topLevels[t];
    const ClientWindow& x = windows[p->window];
    placement.window = x.window;
    placement.sureMatch = p->evidence.sure;
    if ((windowRelative || x.surfaceRelative) && top.x && top.y) {
      placement.offsetX = x.x + p->evidence.inset.left - *top.x * placement.scale;
      placement.offsetY = x.y + p->evidence.inset.top - *top.y * placement.scale;
    }
  }
  return placements;
}

void placeOnPopups(const std::vector<TopLevelFacts>& topLevels, const std::vector<Rect>& popups,
                   std::vector<Placement>& placements) {
  std::vector<bool> taken(popups.size());
  for (std::size_t t = 0; t < topLevels.size() && t < placements.size(); ++t) {
    const TopLevelFacts& top = topLevels[t];
    if (placements[t].window != kNoWindow || !top.x || !top.y || !top.width || !top.height) continue;
    for (std::size_t p = popups.size(); p-- > 0;) {
      if (taken[p] || !near(*top.width, popups[p].size.width) || !near(*top.height, popups[p].size.height)) continue;
      taken[p] = true;
      placements[t].sureMatch = true;
      placements[t].offsetX = popups[p].origin.x - *top.x * placements[t].scale;
      placements[t].offsetY = popups[p].origin.y - *top.y * placements[t].scale;
      break;
    }
  }
}

std::optional<Point> popupOrigin(const std::vector<Rect>& popups, const std::optional<Rect>& anchor,
                                 const Rect& itemInPopup) {
  // Gap between two rectangles along one axis; 0 where they overlap or touch.
  auto gap = [](double start, double length, double otherStart, double otherLength) {
    return std::max({0.0, otherStart - (start + length), start - (otherStart + otherLength)});
  };
  std::optional<Point> best;
  double bestDistance = 0;
  for (const Rect& p : popups) {
    if (itemInPopup.origin.x < -kSizeSlack || itemInPopup.origin.y < -kSizeSlack ||
        itemInPopup.origin.x + itemInPopup.size.width > p.size.width + kSizeSlack ||
        itemInPopup.origin.y + itemInPopup.size.height > p.size.height + kSizeSlack)
      continue;
    double distance = 0;
    if (anchor)
      distance = std::hypot(gap(p.origin.x, p.size.width, anchor->origin.x, anchor->size.width),
                            gap(p.origin.y, p.size.height, anchor->origin.y, anchor->size.height));
    if (!best || distance <= bestDistance) {
      best = p.origin;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace platform::desktop
