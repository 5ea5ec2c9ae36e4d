#include "platform/linux/window_placement.h"

#include <algorithm>
#include <cmath>

namespace platform::desktop {

namespace {

// Extents and X geometry can differ by rounding in scaled toolkits.
constexpr double kSizeSlack = 1.5;
// Widest client-side decoration (shadow and border) a toolkit draws around its content.
constexpr double kMaxDecoration = 128;

bool near(double a, double b) { return std::fabs(a - b) <= kSizeSlack; }

struct Inset {
  double left = 0, top = 0;
};

struct Evidence {
  int score = 0;  // 0: no pairing
  bool sure = false;
  Inset inset;
};

Evidence evidenceFor(const TopLevelFacts& top, const ClientWindow& x) {
  Evidence e;
  e.score = 1;  // same process
  e.inset = {x.left, x.top};
  if (!top.name.empty() && top.name == x.title) {
    e.score += 4;
    e.sure = true;
  }
  if (top.width && top.height) {
    const double w = *top.width, h = *top.height;
    if (near(w, x.width - x.left - x.right) && near(h, x.height - x.top - x.bottom)) {
      e.score += 4;
      e.sure = true;
    } else if (near(w, x.width) && near(h, x.height)) {
      e.score += 4;
      e.sure = true;
      e.inset = {0, 0};  // the toolkit counts the decoration as part of its frame
    } else if (x.surfaceRelative && x.left + x.right + x.top + x.bottom == 0 && w >= x.width && h >= x.height &&
               std::min(w - x.width, h - x.height) <= 2 * kMaxDecoration) {
      // A client-side shadow that the toolkit counts into its frame and the compositor's window geometry
      // leaves out (GTK 3, Chromium on Wayland). Where the frame's children start tells the shadow's left
      // and top (GTK 3 floating: 26 and 23, the shadow being offset downwards). Where they tell nothing
      // (Chromium's children span the whole frame), the margin is taken as even, from the smaller
      // difference: a window larger than its tile is cut by the compositor, which makes the other
      // difference larger than twice the margin (Chromium: 10 on every side, measured on the screen).
      const double margin = std::min(w - x.width, h - x.height) / 2;
      const bool childrenTell = top.contentLeft && top.contentTop && *top.contentLeft > 0 && *top.contentTop > 0 &&
                                *top.contentLeft <= w - x.width && *top.contentTop <= h - x.height;
      e.score += 3;
      e.sure = true;
      e.inset = childrenTell ? Inset{-*top.contentLeft, -*top.contentTop} : Inset{-margin, -margin};
    } else if (x.left + x.right + x.top + x.bottom == 0 && w <= x.width && h <= x.height &&
               x.width - w <= kMaxDecoration && x.height - h <= kMaxDecoration) {
      // A decoration the window does not announce (GTK 4 under a window manager without
      // _GTK_FRAME_EXTENTS draws a solid border): even on every side.
      e.score += 2;
      e.inset = {(x.width - w) / 2, (x.height - h) / 2};
    }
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
  for (const Pair& p : pairs) {
    if (topTaken[p.top] || windowTaken[p.window]) continue;
    topTaken[p.top] = windowTaken[p.window] = true;
    const TopLevelFacts& top = topLevels[p.top];
    const ClientWindow& x = windows[p.window];
    Placement& placement = placements[p.top];
    placement.window = x.window;
    placement.sureMatch = p.evidence.sure;
    if ((windowRelative || x.surfaceRelative) && top.x && top.y) {
      placement.offsetX = x.x + p.evidence.inset.left - *top.x;
      placement.offsetY = x.y + p.evidence.inset.top - *top.y;
    }
  }
  return placements;
}

}  // namespace platform::desktop
