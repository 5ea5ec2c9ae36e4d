#include "platform/linux/visible_range.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace platform::atspi {

namespace {

// Indices worth probing first: where the visible part would sit if the children were spread evenly in
// layout order, forwards and backwards; then a sweep outwards from those with a step shorter than the
// run is expected to be.
std::vector<std::int64_t> probeOrder(std::int64_t count, double visibleStart, double visibleEnd) {
  std::vector<std::int64_t> order;
  const double middle = std::clamp((visibleStart + visibleEnd) / 2, 0.0, 1.0);
  const double share = std::clamp(visibleEnd - visibleStart, 0.0, 1.0);
  auto at = [count](double fraction) {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(fraction * static_cast<double>(count)), 0, count - 1);
  };
  const std::int64_t forward = at(middle);
  const std::int64_t backward = at(1.0 - middle);
  order.push_back(forward);
  order.push_back(backward);
  const std::int64_t step =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(share * static_cast<double>(count) / 2));
  for (std::int64_t k = 1; static_cast<int>(order.size()) < kMaxSweepProbes; ++k) {
    bool any = false;
    for (std::int64_t base : {forward, backward}) {
      for (std::int64_t index : {base - k * step, base + k * step}) {
        if (index < 0 || index >= count) continue;
        order.push_back(index);
        any = true;
      }
    }
    if (!any) break;
  }
  return order;
}

}  // namespace

std::optional<IndexRange> findVisibleRange(std::int64_t count, double visibleStart, double visibleEnd,
                                           const std::function<std::optional<bool>(std::int64_t)>& onScreen) {
  if (count <= 0) return std::nullopt;
  // Only the probed children are remembered: a toolkit may claim any number of children.
  std::unordered_map<std::int64_t, bool> known;
  bool failed = false;
  auto probe = [&](std::int64_t i) -> bool {
    if (auto it = known.find(i); it != known.end()) return it->second;
    if (failed) return false;
    std::optional<bool> on = onScreen(i);
    if (!on) failed = true;
    return known[i] = on.value_or(false);
  };

  std::optional<std::int64_t> seed;
  for (std::int64_t i : probeOrder(count, visibleStart, visibleEnd)) {
    if (probe(i)) {
      seed = i;
      break;
    }
    if (failed) return std::nullopt;
  }
  if (!seed) return std::nullopt;

  // First child of the run: bisect between a child known to be before it (or the start) and one on
  // screen, then look a little further back in case the edge was a gap.
  std::int64_t first = *seed;
  for (;;) {
    std::int64_t lo = 0, hi = first;
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (probe(mid)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    first = hi;
    std::int64_t further = -1;
    for (std::int64_t i = first - 1; i >= 0 && i >= first - kEdgeLookahead; --i) {
      if (probe(i)) {
        further = i;
        break;
      }
    }
    if (further < 0) break;
    first = further;
  }
  std::int64_t last = *seed;
  for (;;) {
    std::int64_t lo = last, hi = count - 1;
    while (lo < hi) {
      const std::int64_t mid = hi - (hi - lo) / 2;
      if (probe(mid)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    last = lo;
    std::int64_t further = -1;
    for (std::int64_t i = last + 1; i < count && i <= last + kEdgeLookahead; ++i) {
      if (probe(i)) {
        further = i;
        break;
      }
    }
    if (further < 0) break;
    last = further;
  }
  return IndexRange{first, last};
}

}  // namespace platform::atspi
