// Times observe's enumeration of one application in this process, the way the pyatspi walk of
// bench/pyatspi_walk.py is timed: after the accessibility connection is up, from the first read of the
// application to the last element collected and numbered, minus the fixed 150 ms settle.
//   bench_observe_enumeration PID      prints "<seconds> <elements>"
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "deskhand/observe/enumerate.h"
#include "platform/accessibility.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID\n", argv[0]);
    return 2;
  }
  const auto pid = static_cast<std::int32_t>(std::atoi(argv[1]));
  // Brings up the bus connection, as importing pyatspi does before the walk's clock starts.
  (void)platform::axIsProcessTrustedWithOptions(false);
  const auto start = std::chrono::steady_clock::now();
  auto elements = deskhand::enumerateElements(pid);
  auto numbered = deskhand::numberElements(elements);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.150;
  std::printf("%.4f %zu\n", seconds, numbered.size());
  return 0;
}
