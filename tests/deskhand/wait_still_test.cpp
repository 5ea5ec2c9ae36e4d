// wait-still on the simulated desktop: the virtual clock makes every answer's time exact. Captures are
// 50 ms apart for the default quiet period of 300 ms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program.h"

namespace {

using nlohmann::json;
using testing_support::journalOps;
using testing_support::runSim;

// A 200 x 100 black display with the given frames and blinking rectangles.
json displayWorld(const json& frames, const json& blink = json::array()) {
  return {{"display", {{"bounds", {0, 0, 200, 100}}, {"frames", frames}, {"blink", blink}}}};
}

json fillFrame(std::uint64_t atUs, int red) { return {{"atUs", atUs}, {"fill", {red, 0, 0}}}; }

json rectFrame(std::uint64_t atUs, const std::vector<double>& rect) {
  return {{"atUs", atUs}, {"rects", {{{"rect", rect}, {"fill", {255, 255, 255}}}}}};
}

std::string answer(bool settled, int waitedMs, int changes) {
  return std::string(R"({"success":true,"settled":)") + (settled ? "true" : "false") +
         ",\"waitedMs\":" + std::to_string(waitedMs) + ",\"changes\":" + std::to_string(changes) + "}\n";
}

struct Case {
  std::string name;
  json world;
  std::vector<std::string> args;
  std::string out;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"wait-still"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runSim("deskhand", args, c.world);
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.status, 0);
    // It only looks and waits: the journal holds sleeps, none past the moment of the answer.
    EXPECT_EQ(journalOps(run.journal, {"sleep"}).size(), run.journal.size());
    for (const json& line : run.journal) EXPECT_LE(line["us"].get<int>(), 50'000) << line;
  }
}

TEST(WaitStill, SettlesOnceTheLastChangeIsQuietPeriodOld) {
  runCases({
      {"a still screen settles after one quiet period", displayWorld(json::array()), {}, answer(true, 300, 0)},
      {"the change at 200 ms is seen by the capture at 200 ms",
       displayWorld({fillFrame(0, 10), fillFrame(200'000, 20)}),
       {},
       answer(true, 500, 1)},
      {"a change between captures is seen at the next one",
       displayWorld({fillFrame(0, 10), fillFrame(200'000, 20), fillFrame(420'000, 30)}),
       {},
       answer(true, 750, 2)},
      {"a frame that looks like the one before is no change",
       displayWorld({fillFrame(200'000, 0), fillFrame(250'000, 0)}),
       {},
       answer(true, 300, 0)},
      {"a change after the screen settled is not waited for",
       displayWorld(json::array({fillFrame(310'000, 20)})),
       {},
       answer(true, 300, 0)},
      {"a shorter quiet period polls every 20 ms",
       displayWorld({fillFrame(0, 10), fillFrame(110'000, 20)}),
       {"--quiet-ms", "120"},
       answer(true, 240, 1)},
      {"quiet 0 answers at once",
       displayWorld(json::array({fillFrame(100'000, 20)})),
       {"--quiet-ms", "0"},
       answer(true, 0, 0)},
      {"a quiet period that would end past the time limit",
       displayWorld({fillFrame(0, 10), fillFrame(200'000, 20)}),
       {"--timeout", "1", "--quiet-ms", "900"},
       answer(false, 1000, 1)},
      {"a quiet period that ends exactly at the time limit",
       displayWorld({fillFrame(0, 10), fillFrame(200'000, 20)}),
       {"--timeout", "1", "--quiet-ms", "800"},
       answer(true, 1000, 1)},
  });
}

TEST(WaitStill, ARegionSeesOnlyItsOwnPixels) {
  // A caret of 2 x 10 points at (150, 40) that blinks every 200 ms, and a rectangle that appears at 200 ms
  // at (10, 10).
  const json caret = json::array({{{"rect", {150, 40, 2, 10}}, {"fill", {255, 255, 255}}, {"everyUs", 200'000}}});
  const json world = displayWorld(json::array({rectFrame(200'000, {10, 10, 20, 20})}), caret);
  runCases({
      {"the whole screen never settles", world, {"--timeout", "2"}, answer(false, 2000, 10)},
      {"a region around the caret never settles either, and answers at exactly the time limit",
       world,
       {"--region", "140", "30", "20", "30", "--timeout", "1.5"},
       answer(false, 1500, 7)},
      {"a region away from the caret settles", world, {"--region", "0", "0", "100", "100"}, answer(true, 500, 1)},
      {"a region that ends where the caret begins settles",
       world,
       {"--region", "100", "0", "50", "100"},
       answer(true, 300, 0)},
      {"a region a fraction into the caret's first column sees it",
       world,
       {"--region", "100", "0", "50.5", "100", "--timeout", "1"},
       answer(false, 1000, 5)},
      {"a region that reaches past the display's edge is cut there",
       world,
       {"--region", "145", "-50", "500", "500", "--timeout", "1"},
       answer(false, 1000, 5)},
      {"a caret slower than the quiet period lets the screen settle",
       displayWorld(json::array(),
                    json::array({{{"rect", {150, 40, 2, 10}}, {"fill", {255, 255, 255}}, {"everyUs", 600'000}}})),
       {},
       answer(true, 300, 0)},
  });
}

TEST(WaitStill, BadArgumentsGetTheirErrorBeforeAnyCapture) {
  const std::string usage =
      R"({"error":"Usage: velmora-helper wait-still [--timeout <seconds>] [--quiet-ms <ms>] [--region x y w h]"})"
      "\n";
  struct ErrorCase {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<ErrorCase> cases = {
      {{"--timeout"}, "{\"error\":\"--timeout requires a number\"}\n"},
      {{"--timeout", "soon"}, "{\"error\":\"--timeout requires a number\"}\n"},
      {{"--timeout", "-1"}, "{\"error\":\"--timeout must be between 0 and 20\"}\n"},
      {{"--timeout", "20.5"}, "{\"error\":\"--timeout must be between 0 and 20\"}\n"},
      {{"--timeout", "nan"}, "{\"error\":\"--timeout must be between 0 and 20\"}\n"},
      {{"--timeout", "inf"}, "{\"error\":\"--timeout must be between 0 and 20\"}\n"},
      {{"--quiet-ms", ""}, "{\"error\":\"--quiet-ms requires a number\"}\n"},
      {{"--quiet-ms", "-5"}, "{\"error\":\"--quiet-ms must be between 0 and 20000\"}\n"},
      {{"--quiet-ms", "1e309"}, "{\"error\":\"--quiet-ms must be between 0 and 20000\"}\n"},
      {{"--quiet-ms", "1500", "--timeout", "1"}, "{\"error\":\"--quiet-ms must not be longer than the timeout\"}\n"},
      {{"--timeout", "1", "--quiet-ms", "1001"}, "{\"error\":\"--quiet-ms must not be longer than the timeout\"}\n"},
      {{"--quiet-ms", "15000"}, "{\"error\":\"--quiet-ms must not be longer than the timeout\"}\n"},
      {{"--region", "0", "0", "10"}, usage},
      {{"--region", "0", "0", "10", "x"}, usage},
      {{"--region", "0", "nan", "10", "10"}, usage},
      {{"--region", "0", "0", "1e309", "10"}, usage},
      {{"--region", "0", "0", "0", "10"}, "{\"error\":\"--region covers no part of the display\"}\n"},
      {{"--region", "0", "0", "10", "-10"}, "{\"error\":\"--region covers no part of the display\"}\n"},
      {{"--region", "200", "0", "10", "10"}, "{\"error\":\"--region covers no part of the display\"}\n"},
      {{"--region", "-10", "-10", "10", "10"}, "{\"error\":\"--region covers no part of the display\"}\n"},
      {{"300"}, usage},
      {{"--quiet", "300"}, usage},
      {{"--timeout", "1", "extra"}, usage},
  };
  for (const ErrorCase& c : cases) {
    std::vector<std::string> args{"wait-still"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    auto run = runSim("deskhand", args, displayWorld(json::array()));
    EXPECT_EQ(run.result.out, c.out);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(run.journal.empty()) << run.journal.size() << " journal lines";
  }
}

TEST(WaitStill, CaptureFailureIsAnError) {
  const std::string failure = "{\"error\":\"Failed to capture screenshot\"}\n";
  struct FailCase {
    json world;
    std::vector<std::string> args;
    std::size_t sleeps;
  };
  const std::vector<FailCase> cases = {
      {{{"fail", {"capture"}}}, {}, 0},
      {{{"fail", {"capture"}}}, {"--region", "0", "0", "10", "10"}, 0},
      // The fourth capture fails in the middle of the wait: no answer from the captures before it.
      {{{"failAfter", {{"capture", 3}}}}, {}, 3},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.world.dump());
    std::vector<std::string> args{"wait-still"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = runSim("deskhand", args, c.world);
    EXPECT_EQ(run.result.out, failure);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(journalOps(run.journal, {"sleep"}).size(), c.sleeps);
  }
}

}  // namespace
