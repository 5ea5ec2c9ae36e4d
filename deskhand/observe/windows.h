// The target application and the system UI processes of an observation.
#pragma once

#include <cstdint>
#include <vector>

namespace deskhand {

std::int32_t getFrontmostAppPID();
std::vector<std::int32_t> getSystemUIPids();

}  // namespace deskhand
