// What one poll of wait-still costs on the session's display server: a capture of the whole main display
// or of a region, and the byte comparison with the capture before. Medians of wall and CPU time (the CPU
// time of this process: the X server's work for the capture is not in it).
//   bench_wait_still_poll [RUNS]      prints one line per size
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/display.h"
#include "platform/image.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::optional<platform::Image> capture(const std::optional<platform::Rect>& region) {
  if (region) return platform::displayCreateImageOfRect(platform::mainDisplayID(), *region);
  return platform::displayCreateImage(platform::mainDisplayID());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const platform::Rect bounds = platform::displayBounds(platform::mainDisplayID());
  struct Size {
    const char* name;
    std::optional<platform::Rect> region;
  };
  const Size sizes[] = {{"whole display", std::nullopt},
                        {"region 400x300", platform::rectMake(100, 100, 400, 300)},
                        {"region 100x100", platform::rectMake(100, 100, 100, 100)},
                        {"region 20x20", platform::rectMake(100, 100, 20, 20)}};
  std::printf("display %gx%g, %d polls each\n", bounds.size.width, bounds.size.height, runs);
  for (const Size& size : sizes) {
    std::optional<platform::Image> previous = capture(size.region);
    if (!previous) {
      std::fprintf(stderr, "capture failed\n");
      return 1;
    }
    std::vector<double> wall, cpu, compare;
    int same = 0;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      const double cpuStart = cpuMs();
      std::optional<platform::Image> current = capture(size.region);
      const auto captured = Clock::now();
      if (!current) return 1;
      same += current->rgba.size() == previous->rgba.size() &&
              std::memcmp(current->rgba.data(), previous->rgba.data(), current->rgba.size()) == 0;
      const auto end = Clock::now();
      cpu.push_back(cpuMs() - cpuStart);
      wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      compare.push_back(std::chrono::duration<double, std::milli>(end - captured).count());
      previous = std::move(current);
    }
    std::printf("%-16s %4dx%-4d  wall %7.3f ms  cpu %7.3f ms  of which compare %6.3f ms  (%d of %d unchanged)\n",
                size.name, previous->width, previous->height, median(wall), median(cpu), median(compare), same, runs);
  }
  return 0;
}
