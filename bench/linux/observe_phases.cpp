// Where an observation's time goes, phase by phase, in this process (the backend linked in, so module
// loading is not part of it): the trust check, finding the application and switching accessibility on,
// the fixed settle pause, the walk, reading the numbered elements' states, and the picture (the capture,
// the encoding of a plain capture, and the rest: badges and the canvas). Medians over the runs.
//   bench_observe_phases PID [RUNS]      prints one line of milliseconds per phase
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "deskhand/capture/annotate.h"
#include "deskhand/capture/screen_capture.h"
#include "deskhand/observe/enumerate.h"
#include "platform/accessibility.h"
#include "platform/image.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID [RUNS]\n", argv[0]);
    return 2;
  }
  const auto pid = static_cast<std::int32_t>(std::atoi(argv[1]));
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::string path = "/tmp/bench-observe-phases.png";

  const auto trustStart = Clock::now();
  (void)platform::axIsProcessTrustedWithOptions(false);
  const double trust = ms(Clock::now() - trustStart);

  std::vector<double> before, walk, numbering, picture, capture, encode;
  std::size_t count = 0;
  for (int run = 0; run < runs; ++run) {
    std::atomic<Clock::time_point> settleStart{};
    const auto start = Clock::now();
    auto raw = deskhand::enumerateElements(pid, [&] {
      settleStart = Clock::now();
      deskhand::prepareAnnotation();
    });
    const auto walked = Clock::now();
    auto elements = deskhand::numberElements(raw);
    const auto numbered = Clock::now();
    (void)deskhand::generateAnnotatedScreenshot(elements, path);
    const auto drawn = Clock::now();
    auto plain = deskhand::captureScreen(path);
    const auto captured = Clock::now();
    if (plain) (void)platform::pngEncode(plain->picture);
    const auto encoded = Clock::now();

    const Clock::time_point settled = settleStart.load() + std::chrono::milliseconds(150);
    before.push_back(ms(settleStart.load() - start));
    walk.push_back(ms(walked - settled));
    numbering.push_back(ms(numbered - walked));
    picture.push_back(ms(drawn - numbered));
    capture.push_back(ms(captured - drawn));
    encode.push_back(ms(encoded - captured));
    count = elements.size();
  }
  std::remove(path.c_str());
  std::printf(
      "elements %zu | trust check %.1f | lookup and switch-on %.1f | settle 150 | walk %.1f | numbering %.1f | "
      "picture %.1f (capture %.1f, encoding %.1f, badges and canvas %.1f) | ms, medians of %d\n",
      count, trust, median(before), median(walk), median(numbering), median(picture), median(capture), median(encode),
      median(picture) - median(capture) - median(encode), runs);
  return 0;
}
