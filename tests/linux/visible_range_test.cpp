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
  std::int64_t columns = 0;         // a grid: only the first visibleColumns of each row are in view
  std::int64_t visibleColumns = 0;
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
      {"grid showing 5 of 12 columns", 20000, 120, 371, 0.006, 0.018, {}, 12, 5},
      {"grid showing 2 of 3 columns, reversed", 6000, 5700, 5999, 0.0, 0.05, {}, 3, 2},
  };
}

TEST(VisibleRange, FindsTheRunOnScreenWithFewReads) {
  for (const RangeCase& c : rangeCases()) {
    int reads = 0;
    auto onScreen = [&](const std::vector<std::int64_t>& indices) {
      std::vector<std::optional<bool>> answers;
      for (std::int64_t i : indices) {
        ++reads;
        EXPECT_GE(i, 0) << c.name;
        EXPECT_LT(i, c.count) << c.name;
        const bool striped = c.columns > 0 && (i % c.columns) >= c.visibleColumns;
        answers.push_back(i >= c.first && i <= c.last && !c.gaps.count(i) && !striped);
      }
      return answers;
    };
    auto range = findVisibleRange(c.count, c.visibleStart, c.visibleEnd, onScreen);
    ASSERT_TRUE(range) << c.name;
    // The run may start or end with hidden cells of a striped grid; it must hold every visible one.
    std::int64_t firstVisible = c.first, lastVisible = c.last;
    if (c.columns > 0) {
      while (firstVisible % c.columns >= c.visibleColumns) ++firstVisible;
      while (lastVisible % c.columns >= c.visibleColumns) --lastVisible;
    }
    EXPECT_EQ(range->first, firstVisible) << c.name;
    EXPECT_EQ(range->last, lastVisible) << c.name;
    // A read per child would defeat the purpose; a few dozen is what bisection costs.
    EXPECT_LT(reads, 3 * (c.last - c.first + 1) + 200) << c.name;
  }
}

TEST(VisibleRange, NothingOnScreenOrUnreadableGivesNothing) {
  auto never = [](const std::vector<std::int64_t>& indices) {
    return std::vector<std::optional<bool>>(indices.size(), false);
  };
  EXPECT_FALSE(findVisibleRange(5000, 0.2, 0.3, never));
  EXPECT_FALSE(findVisibleRange(0, 0, 1, never));
  int reads = 0;
  auto failing = [&](const std::vector<std::int64_t>& indices) {
    reads += static_cast<int>(indices.size());
    return std::vector<std::optional<bool>>(indices.size());
  };
  EXPECT_FALSE(findVisibleRange(5000, 0.2, 0.3, failing));
  EXPECT_EQ(reads, 1);  // a failed read (a hung application) ends the search at once
}

TEST(VisibleRange, HugeClaimedCountStaysCheap) {
  // A toolkit may claim billions of children; only probed ones may cost anything.
  const std::int64_t count = std::int64_t{1} << 40;
  auto onScreen = [&](const std::vector<std::int64_t>& indices) {
    std::vector<std::optional<bool>> answers;
    for (std::int64_t i : indices) answers.push_back(i >= count / 2 && i < count / 2 + 10);
    return answers;
  };
  auto range = findVisibleRange(count, 0.5, 0.5, onScreen);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, count / 2);
  EXPECT_EQ(range->last, count / 2 + 9);
}

}  // namespace
