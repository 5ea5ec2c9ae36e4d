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
                                           const OnScreenProbe& onScreen) {
  if (count <= 0) return std::nullopt;
  // Only the probed children are remembered: a toolkit may claim any number of children.
  std::unordered_map<std::int64_t, bool> known;
  bool failed = false;
  auto probeAll = [&](const std::vector<std::int64_t>& indices) {
    std::vector<std::int64_t> unread;
    for (std::int64_t i : indices)
      if (!known.count(i)) unread.push_back(i);
    if (unread.empty() || failed) return;
    std::vector<std::optional<bool>> answers = onScreen(unread);
    for (std::size_t k = 0; k < unread.size(); ++k) {
      const std::optional<bool> on = k < answers.size() ? answers[k] : std::nullopt;
      if (!on) failed = true;
      known[unread[k]] = on.value_or(false);
    }
  };
  auto probe = [&](std::int64_t i) -> bool {
    probeAll({i});
    auto it = known.find(i);
    return it != known.end() && it->second;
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

  std::int64_t first = *seed, last = *seed;
  auto lookahead = [&] { return std::clamp<std::int64_t>((last - first + 1) / 2, kEdgeLookahead, kMaxLookahead); };
  // The edges of the run: a bisection on each side of the seed, then batches of the children beyond
  // each edge, one round trip each, for as long as a batch holds a child on screen (a hidden child, or
  // the next row of a striped grid).
  {
    std::int64_t lo = 0, hi = first;
    while (lo < hi && !failed) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (probe(mid)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    first = hi;
  }
  {
    std::int64_t lo = last, hi = count - 1;
    while (lo < hi && !failed) {
      const std::int64_t mid = hi - (hi - lo) / 2;
      if (probe(mid)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    last = lo;
  }
  // Moves an edge outwards (step -1 or +1) while the batch beyond it holds a child on screen; the
  // batches grow with the run.
  auto extend = [&](std::int64_t& edge, std::int64_t step) {
    while (!failed) {
      std::vector<std::int64_t> beyond;
      for (std::int64_t k = 1; k <= lookahead(); ++k) {
        const std::int64_t i = edge + step * k;
        if (i < 0 || i >= count) break;
        beyond.push_back(i);
      }
      if (beyond.empty()) break;
      probeAll(beyond);
      std::int64_t further = -1;
      for (std::int64_t i : beyond)
        if (known[i]) further = i;  // the furthest out
      if (further < 0) break;
      edge = further;
    }
  };
  extend(first, -1);
  extend(last, +1);
  return IndexRange{first, last};
}

}  // namespace platform::atspi
