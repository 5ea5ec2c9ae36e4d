// deskhand-mcp's tools over the simulated desktop: a call does exactly what the matching command line
// does, arguments that break a tool's schema run nothing, a command's error becomes a tool error with
// its message, and pictures are PNG, scaled only when asked, with coordinates always in screen points.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "deskhand-mcp/json_rpc.h"
#include "platform/image.h"
#include "tests/deskhand/observe_worlds.h"
#include "tests/mcp/mcp_support.h"

namespace {

using mcp_support::converse;
using mcp_support::replyTo;
using mcp_support::resultText;
using mcp_support::toolCall;
using nlohmann::json;

json audioWorld() {
  return {{"audio",
           {{"devices",
             {{{"id", 40}, {"name", "Speakers"}, {"streams", {{"outp", 2}}}},
              {{"id", 41}, {"name", "Headset"}, {"streams", {{"outp", 2}, {"inpt", 1}}}},
              {{"id", 42}, {"name", "Mic"}, {"streams", {{"inpt", 1}}}}}},
            {"defaultOutput", 40},
            {"defaultInput", 42}}}};
}

TEST(McpTools, ACallDoesWhatTheMatchingCommandLineDoes) {
  struct Case {
    std::string tool;
    json arguments;
    std::string program;
    std::vector<std::string> commandLine;
    json world = audioWorld();
  };
  // mouse-up lets go of a button that an earlier run left down.
  json leftHeld = audioWorld();
  leftHeld["heldButtons"] = {0};
  json middleHeld = audioWorld();
  middleHeld["heldButtons"] = {2};
  const std::vector<Case> cases = {
      {"click", {{"x", 10}, {"y", 20.5}}, "deskhand", {"click", "10", "20.5"}},
      {"click",
       {{"x", 10}, {"y", 20}, {"hold_seconds", 0.75}},
       "deskhand",
       {"click", "10", "20", "--hold-seconds", "0.75"}},
      {"double_click", {{"x", -5}, {"y", 7}}, "deskhand", {"double-click", "-5", "7"}},
      {"right_click", {{"x", 300}, {"y", 400}}, "deskhand", {"right-click", "300", "400"}},
      // One argument, so that runs of spaces survive deskhand joining its arguments.
      {"type", {{"text", "two  spaces\nand a line"}}, "deskhand", {"type", "two  spaces\nand a line"}},
      {"key", {{"keys", "ctrl+shift+t"}}, "deskhand", {"key", "ctrl+shift+t"}},
      {"scroll", {{"direction", "down"}}, "deskhand", {"scroll", "down", "3"}},
      {"scroll",
       {{"direction", "up"}, {"steps", 5}, {"x", 100}, {"y", 200}},
       "deskhand",
       {"scroll", "up", "5", "--at", "100", "200"}},
      {"drag",
       {{"from_x", 1}, {"from_y", 2}, {"to_x", 30}, {"to_y", 40}},
       "deskhand",
       {"drag", "1", "2", "30", "40", "--steps", "10"}},
      // The way through the path ends at the destination, where the button is let go.
      {"drag",
       {{"from_x", 1},
        {"from_y", 2},
        {"to_x", 30},
        {"to_y", 40},
        {"path", {{{"x", 10}, {"y", 10}}, {{"x", 20}, {"y", 5}}}},
        {"steps", 2},
        {"hold_seconds", 1}},
       "deskhand",
       {"drag", "1", "2", "30", "40", "--steps", "2", "--path", "10,10", "20,5", "30,40", "--hold-seconds", "1"}},
      {"drag",
       {{"from_x", 1}, {"from_y", 2}, {"to_x", 30}, {"to_y", 40}, {"path", {{{"x", 30}, {"y", 40}}}}},
       "deskhand",
       {"drag", "1", "2", "30", "40", "--steps", "10", "--path", "30,40"}},
      {"set_audio_devices",
       {{"output", "Headset"}, {"input", "Headset"}},
       "soundpick",
       {"set", "--output", "Headset", "--input", "Headset"}},
      // The pointer and key actions beyond the plain clicks.
      {"click", {{"x", 10}, {"y", 20}, {"button", "back"}}, "deskhand", {"click", "10", "20", "--button", "back"}},
      {"click",
       {{"x", 10}, {"y", 20}, {"button", "forward"}, {"with", "shift"}},
       "deskhand",
       {"click", "10", "20", "--button", "forward", "--with", "shift"}},
      {"click", {{"x", 10}, {"y", 20}, {"button", "left"}}, "deskhand", {"click", "10", "20"}},
      {"double_click",
       {{"x", 10}, {"y", 20}, {"with", "ctrl+shift"}},
       "deskhand",
       {"double-click", "10", "20", "--with", "ctrl+shift"}},
      {"right_click",
       {{"x", 10}, {"y", 20}, {"with", "alt"}},
       "deskhand",
       {"right-click", "10", "20", "--with", "alt"}},
      {"middle_click", {{"x", 10}, {"y", 20.5}}, "deskhand", {"middle-click", "10", "20.5"}},
      {"middle_click",
       {{"x", 10}, {"y", 20}, {"with", "ctrl"}},
       "deskhand",
       {"middle-click", "10", "20", "--with", "ctrl"}},
      {"triple_click", {{"x", 10}, {"y", 20}}, "deskhand", {"triple-click", "10", "20"}},
      {"triple_click",
       {{"x", 10}, {"y", 20}, {"with", "shift"}},
       "deskhand",
       {"triple-click", "10", "20", "--with", "shift"}},
      {"move", {{"x", 640}, {"y", 400.25}}, "deskhand", {"move", "640", "400.25"}},
      {"mouse_down", {{"x", 10}, {"y", 20}}, "deskhand", {"mouse-down", "10", "20"}},
      {"mouse_down",
       {{"x", 10}, {"y", 20}, {"button", "right"}},
       "deskhand",
       {"mouse-down", "10", "20", "--button", "right"}},
      {"mouse_up", {{"x", 30}, {"y", 40}}, "deskhand", {"mouse-up", "30", "40"}, leftHeld},
      {"mouse_up",
       {{"x", 30}, {"y", 40}, {"button", "middle"}},
       "deskhand",
       {"mouse-up", "30", "40", "--button", "middle"},
       middleHeld},
      {"hold_key", {{"keys", "shift"}, {"seconds", 0.5}}, "deskhand", {"hold-key", "shift", "0.5"}},
      {"hold_key", {{"keys", "ctrl+right"}, {"seconds", 2}}, "deskhand", {"hold-key", "ctrl+right", "2"}},
      {"scroll", {{"direction", "left"}}, "deskhand", {"scroll", "left", "3"}},
      {"scroll",
       {{"direction", "right"}, {"steps", 2}, {"x", 100}, {"y", 200}, {"with", "ctrl"}},
       "deskhand",
       {"scroll", "right", "2", "--at", "100", "200", "--with", "ctrl"}},
      {"drag",
       {{"from_x", 1}, {"from_y", 2}, {"to_x", 30}, {"to_y", 40}, {"with", "shift"}},
       "deskhand",
       {"drag", "1", "2", "30", "40", "--steps", "10", "--with", "shift"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const json& world = c.world;
    auto viaServer = converse({toolCall(1, c.tool, c.arguments)}, world);
    auto direct = testing_support::runSim(c.program, c.commandLine, world);
    ASSERT_EQ(direct.result.status, 0) << direct.result.out << direct.result.err;
    auto reply = replyTo(viaServer.messages, 1);
    ASSERT_TRUE(reply) << viaServer.result.out << viaServer.result.err;
    EXPECT_EQ((*reply)["result"]["isError"], false) << reply->dump();
    EXPECT_EQ(resultText(*reply), direct.result.out.empty()
                                      ? R"({"success":true})"
                                      : direct.result.out.substr(0, direct.result.out.size() - 1));
    EXPECT_FALSE(direct.journal.empty());
    EXPECT_EQ(viaServer.journal, direct.journal);
  }
}

TEST(McpTools, ReadingToolsAnswerWhatTheCommandAnswers) {
  struct Case {
    std::string tool;
    json arguments;
    std::vector<std::string> commandLine;
  };
  const std::vector<Case> cases = {
      {"cursor_position", json::object(), {"cursor-position"}},
      {"wait_still", json::object(), {"wait-still"}},
      {"wait_still",
       {{"timeout_seconds", 2.5},
        {"quiet_ms", 200},
        {"region", {{"x", 10}, {"y", 20}, {"width", 300}, {"height", 40.5}}}},
       {"wait-still", "--timeout", "2.5", "--quiet-ms", "200", "--region", "10", "20", "300", "40.5"}},
  };
  json world = observe_worlds::singleWindowWorld({observe_worlds::button("ok", 100, 200)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    auto viaServer = converse({toolCall(1, c.tool, c.arguments)}, world);
    auto direct = testing_support::runSim("deskhand", c.commandLine, world);
    auto reply = replyTo(viaServer.messages, 1);
    ASSERT_TRUE(reply) << viaServer.result.out << viaServer.result.err;
    ASSERT_FALSE(direct.result.out.empty()) << direct.result.err;
    EXPECT_EQ((*reply)["result"]["isError"], direct.result.status != 0) << reply->dump();
    EXPECT_EQ(resultText(*reply), direct.result.out.substr(0, direct.result.out.size() - 1));
    EXPECT_EQ(viaServer.journal, direct.journal);
  }
}

TEST(McpTools, ArgumentsThatBreakTheSchemaRunNothing) {
  struct Case {
    std::string tool;
    json arguments;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"click", {{"x", 1}}, "x needs y too"},
      {"click", json::object(), "give element (a number from observe) or x and y"},
      {"click", {{"element", 1}, {"x", 1}, {"y", 2}}, "give element or x and y, not both"},
      {"type", {{"text", "a"}, {"element", 1}, {"x", 1}, {"y", 2}}, "give element or x and y, not both"},
      {"click", {{"element", 0}}, "element must be at least 1"},
      {"move", {{"element", 2.5}}, "element must be an integer, not a number"},
      {"move", {{"y", 2}}, "y needs x too"},
      {"click", {{"x", 1}, {"y", 2}, {"button", "right"}}, R"(button must be one of ["left","back","forward"])"},
      {"click", {{"x", 1}, {"y", 2}, {"with", ""}}, "with must be at least 1 characters long"},
      {"mouse_down", {{"x", 1}, {"y", 2}, {"button", "back"}}, R"(button must be one of ["left","right","middle"])"},
      {"mouse_up", {{"element", 1}}, "element is not an argument of this tool"},
      {"hold_key", {{"keys", "a"}, {"seconds", 0}}, "seconds must be greater than 0"},
      {"hold_key", {{"keys", "a"}, {"seconds", 21}}, "seconds must be at most 20"},
      {"hold_key", {{"keys", "a"}}, "seconds is required"},
      {"wait_still", {{"region", {{"x", 0}, {"y", 0}, {"width", 10}}}}, "region.height is required"},
      {"wait_still", {{"quiet_ms", 0}}, "quiet_ms must be at least 1"},
      {"wait_still", {{"timeout_seconds", 61}}, "timeout_seconds must be at most 60"},
      {"observe", {{"format", "xml"}}, R"(format must be one of ["json","compact"])"},
      {"click", {{"x", "1"}, {"y", 2}}, "x must be a number, not a string"},
      {"click", {{"x", 1}, {"y", 2}, {"modifiers", "shift"}}, "modifiers is not an argument of this tool"},
      {"click", {{"x", 1}, {"y", 2}, {"hold_seconds", 21}}, "hold_seconds must be at most 20"},
      {"click", {{"x", 1e9}, {"y", 2}}, "x must be at most 100000"},
      {"type", {{"text", ""}}, "text must be at least 1 characters long"},
      {"type", {{"text", std::string("a\0b", 3)}}, "NUL"},
      {"scroll", {{"direction", "sideways"}}, R"(direction must be one of ["up","down","left","right"])"},
      {"scroll", {{"direction", "up"}, {"steps", 2.5}}, "steps must be an integer, not a number"},
      {"scroll", {{"direction", "up"}, {"x", 5}}, "x needs y too"},
      {"drag",
       {{"from_x", 1}, {"from_y", 2}, {"to_x", 3}, {"to_y", 4}, {"path", {{{"x", 1}}}}},
       "path[0].y is required"},
      {"drag", {{"from_x", 1}, {"from_y", 2}, {"to_x", 3}, {"to_y", 4}, {"steps", 0}}, "steps must be at least 1"},
      {"zoom", {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}}, "width must be greater than 0"},
      {"observe", {{"pid", "100"}}, "pid must be an integer"},
      {"set_audio_devices", {{"output", "Speakers"}}, "input is required"},
  };
  std::vector<json> lines;
  for (std::size_t i = 0; i < cases.size(); ++i) lines.push_back(toolCall(int(i), cases[i].tool, cases[i].arguments));
  auto run = converse(lines, audioWorld());
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto reply = replyTo(run.messages, int(i));
    ASSERT_TRUE(reply) << cases[i].problem;
    EXPECT_EQ((*reply)["error"]["code"], mcp::kInvalidParams) << reply->dump();
    EXPECT_NE((*reply)["error"]["message"].get<std::string>().find(cases[i].problem), std::string::npos)
        << reply->dump();
  }
  EXPECT_TRUE(run.journal.empty()) << run.journal.front().dump();
}

TEST(McpTools, ACommandsErrorBecomesAToolErrorWithItsMessage) {
  struct Case {
    std::string tool;
    json arguments;
    json world;
    std::string message;
  };
  json failingEvents = {{"fail", {"eventSource"}}};
  const std::vector<Case> cases = {
      // deskhand's JSON error answer
      {"click", {{"x", 1}, {"y", 2}}, failingEvents, "Failed to simulate click"},
      {"activate", {{"app", "No Such App"}}, json::object(), "Could not open application 'No Such App'"},
      {"key", {{"keys", "ctrl+nosuchkey"}}, json::object(), "Failed to simulate key press 'ctrl+nosuchkey'"},
      // soundpick's line on standard error
      {"set_audio_devices",
       {{"output", "Nowhere"}, {"input", "Mic"}},
       audioWorld(),
       "Output device not found: Nowhere"},
  };
  for (const Case& c : cases) {
    auto run = converse({toolCall(1, c.tool, c.arguments)}, c.world);
    auto reply = replyTo(run.messages, 1);
    ASSERT_TRUE(reply) << run.result.out;
    EXPECT_EQ((*reply)["result"]["isError"], true) << reply->dump();
    EXPECT_EQ(resultText(*reply).rfind(c.message, 0), 0u) << reply->dump();
  }
}

struct Decoded {
  json text;  // the text content, as JSON when it is JSON
  std::string plainText;
  platform::Image picture;
};

Decoded decodeResult(const json& reply) {
  Decoded out;
  const json& content = reply["result"]["content"];
  EXPECT_EQ(content.size(), 2u) << reply.dump().substr(0, 300);
  for (const json& part : content) {
    if (part["type"] == "text") {
      out.plainText = part["text"];
      out.text = json::parse(out.plainText, nullptr, false);
    } else {
      EXPECT_EQ(part["type"], "image");
      EXPECT_EQ(part["mimeType"], "image/png");
      std::string data = part["data"];
      // Base64 without line breaks; decoded by hand to keep the test independent of the server's encoder.
      static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      std::vector<std::uint8_t> bytes;
      std::uint32_t bits = 0;
      int count = 0;
      for (char c : data) {
        if (c == '=') break;
        std::size_t value = alphabet.find(c);
        EXPECT_NE(value, std::string::npos) << "not base64: " << c;
        bits = (bits << 6) | std::uint32_t(value);
        count += 6;
        if (count >= 8) {
          count -= 8;
          bytes.push_back(std::uint8_t((bits >> count) & 0xff));
        }
      }
      auto decoded = platform::pngDecode(std::span<const std::uint8_t>(bytes));
      EXPECT_TRUE(decoded) << "not a PNG";
      if (decoded) out.picture = decoded->pixels;
    }
  }
  return out;
}

TEST(McpTools, PicturesArePngScaledOnlyWhenAskedAndCoordinatesStayInScreenPoints) {
  json world = observe_worlds::singleWindowWorld({observe_worlds::button("ok", 100, 200, 40, 20)});
  struct Case {
    std::vector<std::string> flags;
    json arguments;
    int width, height;
  };
  const std::vector<Case> cases = {
      {{}, json::object(), 1440, 900},
      {{}, {{"max_image_size", 720}}, 720, 450},
      {{}, {{"max_image_size", 5000}}, 1440, 900},  // never enlarged
      {{"--max-image-size", "360"}, json::object(), 360, 225},
      {{"--max-image-size", "360"}, {{"max_image_size", 720}}, 720, 450},  // the call's own choice wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump() + (c.flags.empty() ? "" : " with " + c.flags[1]));
    auto run = converse({toolCall(1, "observe", c.arguments), toolCall(2, "screenshot", c.arguments)}, world, c.flags);
    for (int id : {1, 2}) {
      auto reply = replyTo(run.messages, id);
      ASSERT_TRUE(reply) << run.result.out << run.result.err;
      ASSERT_EQ((*reply)["result"]["isError"], false) << reply->dump();
      Decoded result = decodeResult(*reply);
      EXPECT_EQ(result.picture.width, c.width);
      EXPECT_EQ(result.picture.height, c.height);
      // The world's fill colour survives scaling away from the badge.
      const std::size_t corner = (std::size_t(result.picture.height - 1) * result.picture.width + 1) * 4;
      ASSERT_GT(result.picture.rgba.size(), corner + 2);
      EXPECT_NEAR(result.picture.rgba[corner], 40, 2);
      EXPECT_NEAR(result.picture.rgba[corner + 1], 80, 2);
      EXPECT_NEAR(result.picture.rgba[corner + 2], 120, 2);
      if (id == 1) {
        ASSERT_TRUE(result.text.is_object()) << result.plainText;
        ASSERT_EQ(result.text["elements"].size(), 1u) << result.plainText;
        const json& ok = result.text["elements"][0];
        EXPECT_EQ(ok["title"], "ok");
        EXPECT_EQ(ok["x"], 100);
        EXPECT_EQ(ok["y"], 200);
        EXPECT_EQ(ok["center"], (json{{"x", 120}, {"y", 210}}));
        EXPECT_EQ(result.text["screen"], (json{{"width", 1440}, {"height", 900}}));
        EXPECT_DOUBLE_EQ(result.text["picture"]["points_per_pixel"].get<double>(), 1440.0 / c.width);
      } else if (c.width != 1440) {
        EXPECT_NE(result.plainText.find("multiply positions in the picture by " + std::to_string(1440 / c.width)),
                  std::string::npos)
            << result.plainText;
      }
    }
  }
}

TEST(McpTools, ZoomTellsHowItsGridCellsMapToScreenPoints) {
  auto run = converse({toolCall(1, "zoom", {{"x", 100}, {"y", 50}, {"width", 300}, {"height", 200}, {"grid", 4}}),
                       toolCall(2, "zoom", {{"x", 1340}, {"y", 0}, {"width", 300}, {"height", 90}})});
  auto inside = replyTo(run.messages, 1);
  ASSERT_TRUE(inside) << run.result.out << run.result.err;
  Decoded region = decodeResult(*inside);
  EXPECT_EQ(region.picture.width, 300);
  EXPECT_EQ(region.picture.height, 200);
  EXPECT_NE(region.plainText.find("each cell is 75 x 50 points"), std::string::npos) << region.plainText;
  EXPECT_NE(region.plainText.find("(100 + (c - 0.5) * 75, 50 + (r - 0.5) * 50)"), std::string::npos)
      << region.plainText;
  // Cut at the screen's right edge: the cells are those of the part shown.
  auto cut = replyTo(run.messages, 2);
  ASSERT_TRUE(cut);
  Decoded edge = decodeResult(*cut);
  EXPECT_EQ(edge.picture.width, 100);
  EXPECT_NE(edge.plainText.find("100 x 90 screen points"), std::string::npos) << edge.plainText;
}

}  // namespace
