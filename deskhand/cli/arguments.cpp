#include "deskhand/cli/arguments.h"

#include <cmath>

#include "common/number_syntax.h"

namespace deskhand {

std::optional<std::vector<double>> leadingCoordinates(const Arguments& args, std::size_t count) {
  if (args.size() < count) return std::nullopt;
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<double> value = numbers::parseDecimal(args[i]);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

Arguments argumentsFrom(const Arguments& args, std::size_t first) {
  if (first >= args.size()) return {};
  return Arguments(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
}

}  // namespace deskhand
