// Which children of a very large container are on the display. Toolkits list every child of a scrolled
// box, grid, list or table, also the thousands scrolled out of view, and reading them all costs far more
// than the screen shows. The children of such a container lie in layout order, forwards or backwards, so
// the ones on screen form one run: one probe that lands in it, then a bisection on each side, finds it
// with a few dozen reads instead of one per child.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::atspi {

struct IndexRange {
  std::int64_t first = 0;  // inclusive
  std::int64_t last = -1;  // inclusive; last < first: empty
};

// Containers with more children than this are searched; smaller ones are read whole.
inline constexpr std::int64_t kLargeContainerChildren = 256;
// Probes of the sweep that looks for a first child on screen, at most.
inline constexpr int kMaxSweepProbes = 512;
// Children just beyond a found edge that are looked at too (at least this many, or half the run found
// so far, at most kMaxLookahead), so that a hidden child does not end the run early, nor do the
// columns a grid hides beside its visible ones: there the run is striped, visible and hidden cells
// alternating row by row.
inline constexpr std::int64_t kEdgeLookahead = 8;
inline constexpr std::int64_t kMaxLookahead = 512;

// Reads whether each of the given children is on screen, all at once (nullopt: that read failed,
// which ends the search with what was found).
using OnScreenProbe = std::function<std::vector<std::optional<bool>>(const std::vector<std::int64_t>&)>;

// `count` children; `onScreen` reads children; `visibleShare` is the part of the container's length the display shows,
// from `visibleStart` to `visibleEnd` (0 to 1, along its scrolling axis). Answers the run of children that holds every
// child on screen, or nothing when none was found.
std::optional<IndexRange> findVisibleRange(std::int64_t count, double visibleStart, double visibleEnd,
                                           const OnScreenProbe& onScreen);

}  // namespace platform::atspi
