// The search for the children of a large container that are on screen: it must find exactly the run on
// screen wherever it lies, in either layout direction, across gaps at its edges, and read few children.
#include "platform/linux/visible_range.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using platform::atspi::findVisibleRange;
using platform::atspi::IndexRange;

struct RangeCase {
  std::string name;
  std::int64_t count;
  std::int64_t first, last;         // the children on screen
  double visibleStart, visibleEnd;  // what the container's extents say is visible
  std::set<std::int64_t> gaps;      // children inside the run that read as off screen (hidden ones)
};

std::vector<RangeCase> rangeCases() {
  return {
      {"top of a long list", 20000, 0, 19, 0.0, 0.001, {}},
      {"bottom of a long list", 20000, 19980, 19999, 0.999, 1.0, {}},
      {"middle, layout order", 6000, 3000, 3029, 0.5, 0.505, {}},
      {"middle, reversed order", 6000, 2970, 2999, 0.5, 0.505, {}},
      {"estimate far off", 20000, 12000, 12239, 0.1, 0.112, {}},
      {"hidden child at each edge", 1000, 100, 160, 0.1, 0.16, {101, 159}},
      {"single child", 300, 42, 42, 0.14, 0.143, {}},
      {"whole container", 300, 0, 299, 0.0, 1.0, {}},
  };
}

TEST(VisibleRange, FindsTheRunOnScreenWithFewReads) {
  for (const RangeCase& c : rangeCases()) {
    int reads = 0;
    auto onScreen = [&](std::int64_t i) -> std::optional<bool> {
      ++reads;
      EXPECT_GE(i, 0) << c.name;
      EXPECT_LT(i, c.count) << c.name;
      return i >= c.first && i <= c.last && !c.gaps.count(i);
    };
    auto range = findVisibleRange(c.count, c.visibleStart, c.visibleEnd, onScreen);
    ASSERT_TRUE(range) << c.name;
    EXPECT_EQ(range->first, c.first) << c.name;
    EXPECT_EQ(range->last, c.last) << c.name;
    // A read per child would defeat the purpose; a few dozen is what bisection costs.
    EXPECT_LT(reads, 200) << c.name;
  }
}

TEST(VisibleRange, NothingOnScreenOrUnreadableGivesNothing) {
  auto never = [](std::int64_t) -> std::optional<bool> { return false; };
  EXPECT_FALSE(findVisibleRange(5000, 0.2, 0.3, never));
  EXPECT_FALSE(findVisibleRange(0, 0, 1, never));
  int reads = 0;
  auto failing = [&](std::int64_t) -> std::optional<bool> {
    ++reads;
    return std::nullopt;
  };
  EXPECT_FALSE(findVisibleRange(5000, 0.2, 0.3, failing));
  EXPECT_EQ(reads, 1);  // a failed read (a hung application) ends the search at once
}

TEST(VisibleRange, HugeClaimedCountStaysCheap) {
  // A toolkit may claim billions of children; only probed ones may cost anything.
  const std::int64_t count = std::int64_t{1} << 40;
  auto onScreen = [&](std::int64_t i) -> std::optional<bool> { return i >= count / 2 && i < count / 2 + 10; };
  auto range = findVisibleRange(count, 0.5, 0.5, onScreen);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, count / 2);
  EXPECT_EQ(range->last, count / 2 + 9);
}

}  // namespace
