#include "deskhand/observe/table_rows.h"

#include <cmath>

#include "common/unicode.h"

namespace deskhand {

namespace {

constexpr double kSameRowTolerance = 2;
constexpr std::size_t kLabelLimit = 60;
constexpr const char* kCellSeparator = " | ";

bool sameRow(const RawElement& a, const RawElement& b) {
  return a.table == b.table &&
         std::fabs(platform::rectGetMinY(a.frame) - platform::rectGetMinY(b.frame)) < kSameRowTolerance &&
         std::fabs(platform::rectGetMaxY(a.frame) - platform::rectGetMaxY(b.frame)) < kSameRowTolerance;
}

platform::Rect rectUnion(platform::Rect a, platform::Rect b) {
  const double left = std::min(platform::rectGetMinX(a), platform::rectGetMinX(b));
  const double top = std::min(platform::rectGetMinY(a), platform::rectGetMinY(b));
  const double right = std::max(platform::rectGetMaxX(a), platform::rectGetMaxX(b));
  const double bottom = std::max(platform::rectGetMaxY(a), platform::rectGetMaxY(b));
  return platform::rectMake(left, top, right - left, bottom - top);
}

void dropUnlabelledCells(std::vector<RawElement>& elements) {
  std::vector<bool> drop(elements.size(), false);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const RawElement& cell = elements[i];
    if (!cell.rowCell || cell.table == 0 || cell.inOutline || !cell.title.empty()) continue;
    for (const RawElement& other : elements) {
      if (other.rowCell && !other.title.empty() && sameRow(cell, other)) {
        drop[i] = true;
        break;
      }
    }
  }
  std::vector<RawElement> kept;
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(elements[i]));
  elements = std::move(kept);
}

}  // namespace

void mergeTableRows(std::vector<RawElement>& elements) {
  dropUnlabelledCells(elements);
  std::vector<RawElement> kept;
  kept.reserve(elements.size());
  std::vector<bool> merged;  // per kept element: whether a second cell joined it
  std::vector<std::string> fullTitles;
  for (auto& element : elements) {
    std::size_t row = kept.size();
    if (element.rowCell && element.table != 0 && element.inOutline) {
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].rowCell && sameRow(kept[i], element)) {
          row = i;
          break;
        }
      }
    }
    if (row == kept.size()) {
      fullTitles.push_back(element.title);
      merged.push_back(false);
      kept.push_back(std::move(element));
      continue;
    }
    RawElement& into = kept[row];
    into.frame = rectUnion(into.frame, element.frame);
    merged[row] = true;
    if (!element.title.empty()) {
      std::string& title = fullTitles[row];
      title += title.empty() ? element.title : kCellSeparator + element.title;
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!merged[i]) continue;
    kept[i].role = "AXRow";
    kept[i].title = text::truncateWithEllipsis(fullTitles[i], kLabelLimit);
  }
  elements = std::move(kept);
}

}  // namespace deskhand
