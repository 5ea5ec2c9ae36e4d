// What observe keeps beyond controls, what it leaves out as unseen, and how it labels and rows what it
// keeps: items a user selects, the view its window and scrolled parents leave, labels a person reads,
// and one element per table row.
#include <gtest/gtest.h>

#include "tests/deskhand/observe_worlds.h"

namespace {

using namespace observe_worlds;

struct Case {
  const char* name;
  std::vector<json> children;  // of one full-screen window
  std::vector<std::string> expected;
};

void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto o = observe(singleWindowWorld(c.children));
    ASSERT_EQ(o.run.result.status, 0) << c.name << "\n" << o.run.result.out << o.run.result.err;
    EXPECT_EQ(o.titles, c.expected) << c.name;
  }
}

json item(const std::string& id, const std::string& role, double x, double y, json attrs = json::object()) {
  json e = element(id, role, x, y, 80, 24);
  for (auto& [k, v] : attrs.items()) e["attrs"][k] = v;
  return e;
}

json frameOf(const json& e) { return json::array({e["x"], e["y"], e["width"], e["height"]}); }

TEST(ObserveItems, ItemsASelectionOrFocusCanReachAreKeptWithoutAnAction) {
  runCases({
      {"selectable or focusable items of every item role",
       {item("file", "AXListItem", 10, 10, {{"AXSelectable", true}}),
        item("place", "AXListItem", 10, 100, {{"AXFocusable", true}}),
        item("icon", "AXIcon", 200, 100, {{"AXSelectable", true}}),
        item("node", "AXTreeItem", 400, 100, {{"AXFocusable", true}}),
        item("row", "AXRow", 600, 100, {{"AXSelectable", true}})},
       {"file", "place", "icon", "node", "row"}},
      {"an item neither selectable nor focusable is not",
       {item("plain", "AXListItem", 10, 10, {{"AXSelectable", false}, {"AXFocusable", false}}),
        item("unread", "AXListItem", 200, 10)},
       {}},
      {"a selectable element of another role is not an item",
       {item("text", "AXStaticText", 10, 10, {{"AXSelectable", true}}),
        item("image", "AXImage", 200, 10, {{"AXFocusable", true}})},
       {}},
      {"a disabled item is not kept",
       {item("off", "AXListItem", 10, 10, {{"AXSelectable", true}, {"AXEnabled", false}})},
       {}},
  });
}

TEST(ObserveItems, OnlyWhatItsWindowAndScrolledParentsShowIsKept) {
  json scroll = withChildren(
      element("scroll", "AXScrollArea", 100, 100, 400, 200),
      {button("inside", 120, 120), button("below", 120, 400), button("cut", 480, 150), button("sliver", 120, 298)});
  json columns = withChildren(element("table", "AXTable", 0, 50, 2000, 30),
                              {button("name", 10, 55), button("size", 1300, 55), button("past", 1405, 55)});
  runCases({
      {"a scroll area shows its content only within itself", {scroll}, {"inside", "cut"}},
      {"column headers past the window's edge are not kept",
       {withChildren(window("small", {}, 0, 0, 1400, 800), {columns})},
       {"name", "size"}},
      {"a 1x1 check box is not kept, its visible sibling is",
       {element("collapsed", "AXCheckBox", 10, 10, 1, 1), element("open", "AXCheckBox", 100, 10, 16, 16)},
       {"open"}},
      {"a menu's items are not cut by the window the menu opens beyond",
       {withChildren(window("short", {}, 0, 0, 400, 60),
                     {withChildren(element("help", "AXMenuBarItem", 300, 10, 60, 20),
                                   {element("about", "AXMenuItem", 300, 70, 200, 24)})})},
       {"help", "about"}},
      {"a scroll area scrolled out of its parent's view is skipped whole",
       {withChildren(element("outer", "AXScrollArea", 0, 0, 500, 500),
                     {withChildren(element("inner", "AXScrollArea", 0, 600, 300, 200), {button("deep", 10, 10)})})},
       {}},
  });
  // A window is its own view: a popover (a window of its own) reaching past the dialog that holds it
  // keeps its button there.
  auto nested =
      observe(singleWindowWorld({withChildren(window("dialog", {}, 500, 500, 200, 200),
                                              {window("popover", {button("beyond", 620, 850)}, 600, 600, 300, 400)})}));
  EXPECT_EQ(nested.titles, std::vector<std::string>{"beyond"});

  // An element cut by its scroll area is answered as the part in view, so its centre lands on it.
  auto o = observe(singleWindowWorld({scroll}));
  ASSERT_EQ(o.answer["elements"].size(), 2u);
  EXPECT_EQ(frameOf(o.answer["elements"][1]), json::array({480, 150, 20, 20}));
}

TEST(ObserveItems, LabelsAreWhatAUserReads) {
  json labelledField = item("", "AXTextField", 10, 10, {{"AXTitle", ""}});
  labelledField["attrs"]["AXTitleUIElement"] = item("label", "AXStaticText", 10, 40, {{"AXTitle", "Volume"}});
  json labelledByValue = item("", "AXSlider", 10, 10, {{"AXTitle", ""}});
  labelledByValue["attrs"]["AXTitleUIElement"] = json{{"attrs", {{"AXRole", "AXStaticText"}, {"AXValue", "Speed"}}}};
  auto withLabelChild = [](json e, int levels, const std::string& text) {
    json leaf{{"attrs", {{"AXRole", "AXStaticText"}, {"AXTitle", text}}}};
    json icon{{"attrs", {{"AXRole", "AXImage"}, {"AXTitle", "folder-symbolic"}}}};
    for (int i = 1; i < levels; ++i) leaf = json{{"attrs", {{"AXRole", "AXGroup"}, {"AXChildren", {leaf}}}}};
    e["attrs"]["AXChildren"] = json::array({icon, leaf});
    return e;
  };
  struct LabelCase {
    const char* name;
    json element;
    std::string expected;
  };
  const std::vector<LabelCase> cases = {
      {"an icon name is no title: the description is",
       item("", "AXButton", 10, 10, {{"AXTitle", "pan-down-symbolic"}, {"AXDescription", "More options"}}),
       "More options"},
      {"a widget id is no title either",
       item("", "AXTextField", 10, 10, {{"AXTitle", "page-label-entry"}, {"AXValue", "3"}}), "3"},
      {"the element that labels it", labelledField, "Volume"},
      {"a labelling element's text value", labelledByValue, "Speed"},
      {"the text of a label inside it, not its icon's name",
       withLabelChild(item("", "AXListItem", 10, 10, {{"AXTitle", ""}, {"AXSelectable", true}}), 1, "Documents"),
       "Documents"},
      {"a label two levels down", withLabelChild(item("", "AXButton", 10, 10, {{"AXTitle", ""}}), 2, "Open"), "Open"},
      {"what is written on it comes before its tooltip",
       withLabelChild(
           item("", "AXListItem", 10, 10, {{"AXDescription", "Open your personal folder"}, {"AXSelectable", true}}), 3,
           "Home"),
       "Home"},
      {"the help tag last", item("", "AXButton", 10, 10, {{"AXTitle", ""}, {"AXHelp", "Zoom in"}}), "Zoom in"},
      {"only internal names anywhere: no label",
       item("", "AXButton", 10, 10, {{"AXTitle", "go_next"}, {"AXHelp", "view-more-symbolic"}}), ""},
      {"a typed value is taken as it is", item("", "AXTextField", 10, 10, {{"AXTitle", ""}, {"AXValue", "my-file"}}),
       "my-file"},
      {"words with capitals, spaces or one word are real labels", item("", "AXButton", 10, 10, {{"AXTitle", "Wi-Fi"}}),
       "Wi-Fi"},
      {"a single lower-case word is a label", item("", "AXButton", 10, 10, {{"AXTitle", "save"}}), "save"},
  };
  for (const auto& c : cases) {
    auto o = observe(singleWindowWorld({c.element}));
    ASSERT_EQ(o.titles.size(), 1u) << c.name << o.run.result.out << o.run.result.err;
    EXPECT_EQ(o.titles[0], c.expected) << c.name;
  }
}

TEST(ObserveItems, PlainCellsOfATableRowAreAnsweredAsTheRow) {
  auto cell = [](const std::string& id, double x, double y, json attrs = json::object()) {
    json e = element(id, "AXTableCell", x, y, x < 50 ? 24 : 200, 24);
    e["actions"] = json::array({"AXPress"});
    for (auto& [k, v] : attrs.items()) e["attrs"][k] = v;
    return e;
  };
  auto table = [](double y, std::vector<json> cells) {
    return withChildren(element("table", "AXOutline", 0, y, 1000, 300), std::move(cells));
  };
  json processes = table(100, {cell("", 10, 100), cell("firefox", 40, 100), cell("1234", 240, 100), cell("", 10, 124),
                               cell("bash", 40, 124), cell("77", 240, 124)});
  auto o = observe(singleWindowWorld({processes}));
  ASSERT_EQ(o.run.result.status, 0) << o.run.result.err;
  ASSERT_EQ(o.answer["elements"].size(), 2u) << o.run.result.out;
  EXPECT_EQ(o.answer["elements"][0]["role"], "AXRow");
  EXPECT_EQ(o.titles, (std::vector<std::string>{"firefox | 1234", "bash | 77"}));
  EXPECT_EQ(frameOf(o.answer["elements"][0]), json::array({10, 100, 430, 24}));

  runCases({
      {"a check box cell stays its own element",
       {table(100, {cell("on", 10, 100, {{"AXValue", 1}}), cell("name", 40, 100), cell("size", 240, 100)})},
       {"on", "name | size"}},
      {"a single-cell row keeps its cell", {table(100, {cell("only", 40, 100)})}, {"only"}},
      {"cells of two tables side by side are not one row",
       {table(100, {cell("left", 40, 100)}),
        withChildren(element("t2", "AXOutline", 500, 100, 500, 300), {cell("right", 540, 100)})},
       {"left", "right"}},
      {"in a table, an unlabelled cell gives way to a labelled one of its row, a row of none stays",
       {withChildren(element("list", "AXTable", 0, 100, 1000, 300),
                     {cell("", 10, 100), cell("report.pdf", 40, 100), cell("", 10, 124), cell("", 40, 124)})},
       {"report.pdf", "", ""}},
      {"a spreadsheet's cells and a grid's icons are each their own",
       {withChildren(element("sheet", "AXTable", 0, 100, 1000, 300), {cell("A1", 40, 100), cell("B1", 240, 100)}),
        withChildren(element("icons", "AXGrid", 0, 400, 1000, 300), {cell("one", 40, 400), cell("two", 240, 400)})},
       {"A1", "B1", "one", "two"}},
      {"selectable cells without an action merge too",
       {table(100, {item("a", "AXCell", 40, 100, {{"AXSelectable", true}}),
                    item("b", "AXCell", 240, 100, {{"AXSelectable", true}})})},
       {"a | b"}},
  });
}

}  // namespace
