// Argument helpers the input commands share.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "deskhand/cli/commands.h"

namespace deskhand {

// The first `count` arguments as coordinates; nothing when there are fewer or one is not a finite
// number (nan, inf or 1e309 names no point: posted, it would land on a corner or an edge).
std::optional<std::vector<double>> leadingCoordinates(const Arguments& args, std::size_t count);

// The arguments from index `first` on; none when there are not that many.
Arguments argumentsFrom(const Arguments& args, std::size_t first);

}  // namespace deskhand
