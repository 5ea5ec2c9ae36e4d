// Acting by element number over the simulated desktop: a number means the centre of that element's frame
// in the list of the latest observe, the answer names what was acted on, a number that list does not hold
// is a tool error that posts nothing, and observe's compact format lists one element a line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/deskhand/observe_worlds.h"
#include "tests/mcp/mcp_support.h"

namespace {

using mcp_support::converse;
using mcp_support::replyTo;
using mcp_support::resultText;
using mcp_support::toolCall;
using nlohmann::json;
using observe_worlds::element;
using observe_worlds::withAttr;

// Four elements in reading order: 1 button "Bold" at (200, 36) 24x24, centre (212, 48); 2 a ticked check box
// with a fractional frame; 3 a focused two-line text area at (300, 100) 201x31, centre (400.5, 115.5);
// 4 a button without a title at (600.5, 100) 20x20, centre (610.5, 110).
std::vector<json> fourElements() {
  return {
      withAttr(element("Bold", "AXButton", 200, 36, 24, 24), "AXTitle", "Bold"),
      withAttr(withAttr(element("wrap", "AXCheckBox", 10.4, 60.6, 100.5, 20.2), "AXTitle", "Wrap \"long\" lines"),
               "AXValue", 1),
      withAttr(
          withAttr(withAttr(element("notes", "AXTextArea", 300, 100, 201, 31), "AXTitle", ""), "AXValue", "one\ntwo"),
          "AXFocused", true),
      withAttr(element("blank", "AXButton", 600.5, 100, 20, 20), "AXTitle", ""),
  };
}

json fourElementWorld() { return observe_worlds::singleWindowWorld(fourElements()); }

// What the runs of these command lines, one after the other, journal.
std::vector<json> directJournal(const std::vector<std::vector<std::string>>& commandLines, const json& world) {
  std::vector<json> journal;
  for (const auto& commandLine : commandLines) {
    auto run = testing_support::runSim("deskhand", commandLine, world);
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    journal.insert(journal.end(), run.journal.begin(), run.journal.end());
  }
  return journal;
}

std::vector<json> after(const std::vector<json>& journal, std::size_t count) {
  return count <= journal.size() ? std::vector<json>(journal.begin() + long(count), journal.end()) : journal;
}

TEST(McpElements, ANumberActsAtTheCentreOfThatElementsFrameAndTheAnswerNamesIt) {
  struct Case {
    std::string tool;
    json arguments;
    std::vector<std::vector<std::string>> commandLines;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"click", {{"element", 1}}, {{"click", "212", "48"}}, R"(clicked 1 button "Bold" at (212, 48))"},
      {"click",
       {{"element", 1}, {"button", "back"}, {"with", "shift"}},
       {{"click", "212", "48", "--button", "back", "--with", "shift"}},
       R"(clicked 1 button "Bold" at (212, 48) with the back button holding shift)"},
      {"click",
       {{"element", 4}, {"hold_seconds", 0.5}},
       {{"click", "610.5", "110", "--hold-seconds", "0.5"}},
       R"(clicked 4 button "" at (610.5, 110) for 0.5 s)"},
      {"double_click",
       {{"element", 4}},
       {{"double-click", "610.5", "110"}},
       R"(double-clicked 4 button "" at (610.5, 110))"},
      {"right_click",
       {{"element", 1}},
       {{"right-click", "212", "48"}},
       R"(right-clicked 1 button "Bold" at (212, 48))"},
      {"middle_click",
       {{"element", 1}, {"with", "ctrl"}},
       {{"middle-click", "212", "48", "--with", "ctrl"}},
       R"(middle-clicked 1 button "Bold" at (212, 48) holding ctrl)"},
      {"triple_click",
       {{"element", 3}},
       {{"triple-click", "400.5", "115.5"}},
       R"(triple-clicked 3 textarea "one\ntwo" at (400.5, 115.5))"},
      {"move", {{"element", 1}}, {{"move", "212", "48"}}, R"(moved the pointer to 1 button "Bold" at (212, 48))"},
      {"scroll",
       {{"element", 1}, {"direction", "left"}, {"steps", 2}},
       {{"scroll", "left", "2", "--at", "212", "48"}},
       R"(scrolled left 2 steps over 1 button "Bold" at (212, 48))"},
      // The field is clicked to take the focus, then the text is typed.
      {"type",
       {{"element", 3}, {"text", "h\u00e9"}},
       {{"click", "400.5", "115.5"}, {"type", "h\u00e9"}},
       R"(clicked 3 textarea "one\ntwo" at (400.5, 115.5), then typed 2 characters)"},
      {"type",
       {{"x", 5}, {"y", 6}, {"text", "a"}},
       {{"click", "5", "6"}, {"type", "a"}},
       "clicked at (5, 6), then typed 1 character"},
  };
  const json world = fourElementWorld();
  const json observe = toolCall(0, "observe", {{"format", "compact"}});
  const std::size_t observed = converse({observe}, world).journal.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    // Sent together: the call waits for the observe before it, and its number means that observe's.
    auto run = converse({observe, toolCall(1, c.tool, c.arguments)}, world);
    auto reply = replyTo(run.messages, 1);
    ASSERT_TRUE(reply) << run.result.out << run.result.err;
    EXPECT_EQ((*reply)["result"]["isError"], false) << reply->dump();
    EXPECT_EQ(resultText(*reply), c.answer);
    const std::vector<json> expected = directJournal(c.commandLines, world);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(after(run.journal, observed), expected);
  }
}

TEST(McpElements, ANumberTheLatestObserveDidNotListIsAToolErrorThatPostsNothing) {
  json world = fourElementWorld();
  // A second application with one button, observed through its pid.
  world["apps"].push_back(observe_worlds::app(
      200, observe_worlds::appElement({observe_worlds::window("other", {observe_worlds::button("only", 50, 60)})})));
  struct Case {
    std::string name;
    std::vector<json> calls;  // the last one names the element
    json world;
    std::string message;
  };
  const json observe = toolCall(10, "observe");
  const std::vector<Case> cases = {
      {"no observe yet", {toolCall(1, "click", {{"element", 1}})}, world, "no observe has listed elements yet"},
      {"past the end of the list",
       {observe, toolCall(1, "click", {{"element", 5}})},
       world,
       "the last observe listed elements 1 to 4"},
      {"listed by an earlier observe only",
       {observe, toolCall(11, "observe", {{"pid", 200}}), toolCall(1, "type", {{"element", 3}, {"text", "x"}})},
       world,
       "the last observe listed only element 1"},
      {"the latest observe listed nothing",
       {observe, toolCall(11, "observe", {{"pid", 300}}), toolCall(1, "move", {{"element", 1}})},
       world,
       "the last observe listed no elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = converse(c.calls, c.world);
    auto reply = replyTo(run.messages, 1);
    ASSERT_TRUE(reply) << run.result.out << run.result.err;
    EXPECT_EQ((*reply)["result"]["isError"], true) << reply->dump();
    const std::string text = resultText(*reply);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("Call observe"), std::string::npos) << text;
    EXPECT_TRUE(testing_support::journalOps(run.journal, {"mouse", "key", "scroll"}).empty())
        << run.journal.back().dump();
  }
  // A failed observe leaves no list behind: the screen may have changed since the one before.
  {
    const std::string worldPath = testing_support::writeTempFile("elements-world.json", world.dump());
    const std::string journalPath = testing_support::writeTempFile("elements-journal.jsonl", "");
    mcp_support::LiveServer server(testing_support::programPath("deskhand-mcp-sim"), {},
                                   {{"SIM_WORLD", worldPath}, {"SIM_JOURNAL", journalPath}});
    server.send(observe);
    auto first = server.next();
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)["result"]["isError"], false) << first->dump();
    json failing = world;
    failing["fail"] = {"capture"};
    std::ofstream(worldPath, std::ios::trunc) << failing.dump();
    server.send(toolCall(11, "observe"));
    auto second = server.next();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["result"]["isError"], true) << second->dump();
    server.send(toolCall(1, "click", {{"element", 1}}));
    auto reply = server.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], true) << reply->dump();
    EXPECT_NE(resultText(*reply).find("no observe has listed elements yet"), std::string::npos) << reply->dump();
    EXPECT_EQ(server.finish(), 0);
  }
  // The latest list is the one that counts: element 1 is now the other application's button.
  auto run =
      converse({observe, toolCall(11, "observe", {{"pid", 200}}), toolCall(1, "click", {{"element", 1}})}, world);
  auto reply = replyTo(run.messages, 1);
  ASSERT_TRUE(reply) << run.result.out;
  EXPECT_EQ(resultText(*reply), R"(clicked 1 button "only" at (70, 70))");
}

TEST(McpElements, CompactObserveListsOneElementALine) {
  auto run = converse({toolCall(1, "observe", {{"format", "compact"}}), toolCall(2, "observe")}, fourElementWorld());
  auto compact = replyTo(run.messages, 1);
  ASSERT_TRUE(compact) << run.result.out << run.result.err;
  ASSERT_EQ((*compact)["result"]["isError"], false) << compact->dump();
  const json& content = (*compact)["result"]["content"];
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1]["type"], "image");
  std::istringstream text(content[0]["text"].get<std::string>());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << content[0]["text"];
  EXPECT_EQ(lines[0].rfind("Screen 1440x900 points; picture 1440x900 pixels", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("4 elements"), std::string::npos) << lines[0];
  // No brackets without a state; a state's line feed escaped so that it stays on its line; titles quoted as
  // JSON strings, an empty one as ""; coordinates rounded, halves away from zero.
  EXPECT_EQ(lines[1], R"(1 button "Bold" 200,36 24x24)");
  EXPECT_EQ(lines[2], R"(2 checkbox "Wrap \"long\" lines" [selected] 10,61 101x20)");
  EXPECT_EQ(lines[3], R"(3 textarea "one\ntwo" [focused, value="one\ntwo"] 300,100 201x31)");
  EXPECT_EQ(lines[4], R"(4 button "" 601,100 20x20)");
  // The same elements as the JSON format.
  auto full = replyTo(run.messages, 2);
  ASSERT_TRUE(full);
  json answer = json::parse(resultText(*full));
  ASSERT_EQ(answer["elements"].size(), 4u);
  EXPECT_EQ(answer["elements"][2]["state"], "focused, value=\"one\ntwo\"");
}

}  // namespace
