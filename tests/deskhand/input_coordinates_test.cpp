// Coordinates that name no point (nan, infinities, values beyond a double) for every pointer command:
// the command's usage error, and nothing posted.
#include <gtest/gtest.h>

#include "tests/deskhand/input_journal_test.h"

namespace {

using namespace input_test;

const std::string kClickUsage = "Usage: velmora-helper click <x> <y> [--hold-seconds N]";
const std::string kDoubleClickUsage = "Usage: velmora-helper double-click <x> <y>";
const std::string kRightClickUsage = "Usage: velmora-helper right-click <x> <y>";
const std::string kDragUsage =
    "Usage: velmora-helper drag <from_x> <from_y> <to_x> <to_y> [--steps N] [--path x1,y1 ...] [--hold-seconds N]";
const std::string kScrollUsage = "Usage: velmora-helper scroll <direction> [steps] [--at x y]";

struct CoordinateCase {
  std::vector<std::string> args;
  std::optional<std::string> error;  // none: the command runs
};

TEST(InputCoordinates, NonFiniteCoordinatesAreRefusedBeforeAnythingIsPosted) {
  const CoordinateCase cases[] = {
      {{"click", "nan", "nan"}, kClickUsage},
      {{"click", "inf", "10"}, kClickUsage},
      {{"click", "10", "1e309"}, kClickUsage},
      {{"click", "-inf", "0"}, kClickUsage},
      {{"click", "NAN", "0", "--hold-seconds", "1"}, kClickUsage},
      {{"double-click", "nan", "0"}, kDoubleClickUsage},
      {{"double-click", "0", "-1e309"}, kDoubleClickUsage},
      {{"right-click", "Infinity", "1"}, kRightClickUsage},
      {{"right-click", "0", "-inf"}, kRightClickUsage},
      {{"drag", "nan", "0", "10", "10"}, kDragUsage},
      {{"drag", "0", "0", "inf", "0"}, kDragUsage},
      {{"drag", "0", "0", "10", "-1e309"}, kDragUsage},
      {{"drag", "0", "0", "10", "10", "--path", "5,5", "nan,1"}, kDragUsage},
      {{"drag", "0", "0", "10", "10", "--path", "1,inf", "--steps", "2"}, kDragUsage},
      {{"drag", "0", "0", "10", "10", "--path", ",-inf,2"}, kDragUsage},
      {{"scroll", "down", "--at", "nan", "10"}, kScrollUsage},
      {{"scroll", "up", "--at", "10", "inf"}, kScrollUsage},
      {{"scroll", "down", "5", "--at", "1e309", "0"}, kScrollUsage},
      {{"scroll", "down", "--at", "-inf", "abc"}, kScrollUsage},
      // Finite values keep their answers, however far off the display; tokens that are no waypoint
      // or no number stay ignored as before.
      {{"click", "1e308", "-1e308"}, {}},
      {{"drag", "0", "0", "10", "10", "--path", "nan,1,2", "abc,inf", "--steps", "1"}, {}},
      {{"scroll", "up", "1", "--at", "10", "abc"}, {}},
  };
  for (const CoordinateCase& c : cases) {
    std::string title;
    for (const std::string& arg : c.args) title += arg + " ";
    SCOPED_TRACE(title);
    SimAnswer run = runDeskhand(c.args);
    if (c.error) {
      expectError(run, *c.error);
      EXPECT_EQ(run.journal, Journal{});
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, success());
      EXPECT_NE(run.journal, Journal{});
    }
  }
}

}  // namespace
