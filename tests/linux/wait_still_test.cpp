// deskhand wait-still on the real X desktop: a still screen settles; a window that redraws every 100 ms
// (build/bin/xblinker) keeps the screen and its own region from settling, and a region beside it settles.
// Outcomes only: how long a wait took depends on the machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/program.h"

namespace {

using nlohmann::json;

// The blinking window, killed when the test ends.
struct Blinker {
  pid_t pid = -1;
  Blinker(const Blinker&) = delete;
  Blinker& operator=(const Blinker&) = delete;
  explicit Blinker(const std::string& geometry) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string path = testing_support::programPath("xblinker");
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl(path.c_str(), path.c_str(), "--geometry", geometry.c_str(), "--every-ms", "100",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // "ready" once the first fill is on screen; a fail-safe of 10 s, not a timing check.
    pollfd p{fds[0], POLLIN, 0};
    char line[16] = {};
    if (::poll(&p, 1, 10'000) <= 0 || ::read(fds[0], line, sizeof line - 1) < 5 ||
        std::string(line).rfind("ready", 0) != 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    ::close(fds[0]);
  }
  ~Blinker() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

json waitStill(const std::vector<std::string>& options) {
  std::vector<std::string> args{"wait-still"};
  args.insert(args.end(), options.begin(), options.end());
  auto run = testing_support::runProgram("deskhand", args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  json answer = json::parse(run.out, nullptr, false);
  EXPECT_TRUE(answer.is_object()) << run.out;
  return answer;
}

TEST(LinuxWaitStill, AStillScreenSettles) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--timeout", "10"}, {"--timeout", "10", "--region", "10", "10", "50", "50"}}) {
    json answer = waitStill(options);
    EXPECT_EQ(answer["success"], true) << answer;
    EXPECT_EQ(answer["settled"], true) << answer;
  }
}

TEST(LinuxWaitStill, AnAnimationKeepsItsRegionFromSettling) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/desktop-session";
  Blinker blinker("100x100+200+200");
  ASSERT_GT(blinker.pid, 0) << "xblinker did not start";
  struct Case {
    std::vector<std::string> options;
    bool settled;
  };
  const Case cases[] = {
      {{"--timeout", "1.5"}, false},                                          // the whole screen
      {{"--timeout", "1.5", "--region", "200", "200", "100", "100"}, false},  // the window itself
      {{"--timeout", "1.5", "--region", "290", "290", "50", "50"}, false},    // a corner of it
      {{"--timeout", "10", "--region", "400", "200", "100", "100"}, true},    // beside it
      {{"--timeout", "10", "--region", "200", "300", "100", "100"}, true},    // just below it
      {{"--timeout", "10", "--region", "0", "0", "1440", "199"}, true},       // everything above it
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += o + " ";
    SCOPED_TRACE(shown);
    json answer = waitStill(c.options);
    EXPECT_EQ(answer["settled"], c.settled) << answer;
    if (!c.settled) {
      EXPECT_GE(answer["changes"].get<int>(), 1) << answer;
      // Not settled is answered at the time limit, never before it.
      EXPECT_GE(answer["waitedMs"].get<int>(), 1500) << answer;
    }
  }
}

}  // namespace
