// One numbered element of an observation, as the agent reads it and the badges show it.
#pragma once

#include <cstdint>
#include <string>

namespace deskhand {

struct ElementInfo {
  std::int64_t number = 0;
  std::string role;
  std::string title;
  std::string state;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace deskhand
