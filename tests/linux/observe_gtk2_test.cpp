// observe on a GTK 2 application (mtPaint, a paint program with a menu bar, tool bars, dialogs and a
// second top-level, its settings tool bar). GTK 2 joins the accessibility bus only when GTK_MODULES loads
// gail and atk-bridge: the desktop session sets it as a login does, and `deskhand activate` gives it to
// the applications it starts, so an application started through it is observable in a session without it.
#include <cstdlib>

#include "tests/linux/observe_apps_support.h"

namespace {

using namespace observe_apps;

constexpr const char* kApp = "mtpaint";
// The desktop entry's Name, as activate knows the application.
constexpr const char* kAppName = "mtPaint graphic editor";

bool namesModule(const char* modules, const std::string& module) {
  return modules && (":" + std::string(modules) + ":").find(":" + module + ":") != std::string::npos;
}

bool selected(const json& e) { return e["state"].get<std::string>().find("unselected") == std::string::npos; }

// An X client window of the process whose title holds `part` ("mtPaint 3.40 - About").
std::optional<XClient> windowTitled(pid_t pid, const std::string& part) {
  for (const XClient& c : stackedClients())
    if (c.pid == static_cast<std::uint32_t>(pid) && c.title.find(part) != std::string::npos) return c;
  return std::nullopt;
}

// Clears GTK_MODULES in this process for a scope: what a session without the desktop login's
// accessibility settings gives the programs started in it.
struct WithoutGtkModules {
  std::optional<std::string> saved;
  WithoutGtkModules() {
    if (const char* value = std::getenv("GTK_MODULES")) saved = value;
    unsetenv("GTK_MODULES");
  }
  ~WithoutGtkModules() {
    if (saved) setenv("GTK_MODULES", saved->c_str(), 1);
  }
};

TEST(ObserveGtk2, FromTheFirstCallWithTogglesFieldsAndMenusActingByNumber) {
  const char* modules = std::getenv("GTK_MODULES");
  ASSERT_TRUE(namesModule(modules, "gail") && namesModule(modules, "atk-bridge"))
      << "the desktop session did not set GTK_MODULES as a login does: " << (modules ? modules : "(unset)");
  pid_t pid = startApp({kApp});
  ASSERT_GT(pid, 0) << kApp << " did not start";
  Stopper stopper{pid};
  json elements = firstObserve(pid, kApp);
  ASSERT_FALSE(elements.empty());
  // Labels come from the tool bar buttons' tooltips; menus are the menu bar's items.
  for (const auto& [role, title] : {std::pair{"AXMenuBarItem", "File"},
                                    {"AXMenuBarItem", "Help"},
                                    {"AXButton", "New Image"},
                                    {"AXCheckBox", "Tint Mode"},
                                    {"AXButton", "Paste Text"}})
    EXPECT_TRUE(find(elements, role, title)) << role << " '" << title << "'";
  // GTK 2 answers hit tests in screen coordinates, so its own hit test checks every centre.
  expectCentresHit(pid, elements, true);

  // A toggle of the second top-level (the settings tool bar).
  auto tint = find(elements, "AXCheckBox", "Tint Mode");
  ASSERT_TRUE(tint);
  const bool wasSelected = selected(*tint);
  clickOn(*tint);
  EXPECT_TRUE(observeUntil(pid, [&](const json& e) {
    return e["role"] == "AXCheckBox" && e["x"] == tint->at("x") && e["y"] == tint->at("y") &&
           selected(e) != wasSelected;
  })) << "the toggle did not change";

  // A button opens the text tool's dialog, whose field takes typed text; its Cancel closes it.
  auto pasteText = find(elements, "AXButton", "Paste Text");
  ASSERT_TRUE(pasteText);
  clickOn(*pasteText);
  auto field = observeUntil(pid, [](const json& e) {
    return e["role"] == "AXTextField" && e["state"].get<std::string>().find("Enter Text Here") != std::string::npos;
  });
  ASSERT_TRUE(field) << "the text dialog's field is not listed";
  clickOn(*field);
  run({"key", "ctrl+a"});
  run({"type", "typed into GTK 2"});
  EXPECT_TRUE(observeUntil(pid, [](const json& e) {
    return e["role"] == "AXTextField" && e["state"].get<std::string>().find("typed into GTK 2") != std::string::npos;
  })) << "the field does not hold the typed text";
  auto cancel = observeUntil(pid, [](const json& e) { return titled(e, "AXButton", "Cancel"); });
  ASSERT_TRUE(cancel);
  clickOn(*cancel);
  EXPECT_TRUE(eventually([&] { return !windowTitled(pid, "Paste Text"); }, 50)) << "the dialog did not close";

  // A menu opened by number lists its items (GTK 2 keeps them below the menu bar's item, not as a
  // top-level); choosing one by number opens its dialog, whose controls observe lists in turn.
  auto help = find(elements, "AXMenuBarItem", "Help");
  ASSERT_TRUE(help);
  clickOn(*help);
  auto about = observeUntil(pid, [](const json& e) { return titled(e, "AXMenuItem", "About"); });
  ASSERT_TRUE(about) << "the Help menu's items are not listed";
  clickOn(*about);
  std::optional<XClient> dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = windowTitled(pid, "About")).has_value(); }, 50))
      << "the About dialog did not open";
  // The menu closed; its items keep their last extents in GTK 2, but are no longer listed.
  EXPECT_FALSE(find(observe(pid), "AXMenuItem", "Documentation")) << "the closed menu's items are still listed";
  auto inDialog = observeUntil(pid, [&](const json& e) {
    auto [x, y] = centre(e);
    return e["role"] == "AXButton" && x >= dialog->x && y >= dialog->y && x < dialog->x + dialog->width &&
           y < dialog->y + dialog->height;
  });
  EXPECT_TRUE(inDialog) << "no button of the About dialog is listed";
}

TEST(ObserveGtk2, StartedThroughActivateInASessionWithoutGtkModules) {
  WithoutGtkModules without;
  {
    // Started directly, without the module list, GTK 2 stays off the accessibility bus.
    pid_t plain = startApp({kApp});
    ASSERT_GT(plain, 0) << kApp << " did not start";
    Stopper stopper{plain};
    EXPECT_TRUE(observe(plain).empty()) << "GTK 2 is observable without GTK_MODULES: this test proves nothing";
  }
  auto result = runProgram("deskhand", {"activate", kAppName});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  pid_t launched = 0;
  ASSERT_TRUE(eventually([&] {
    for (const XClient& c : stackedClients())
      if (c.title.rfind("mtPaint", 0) == 0) launched = static_cast<pid_t>(c.pid);
    return launched > 0;
  })) << "no window of the launched application";
  Stopper stopper{launched};
  json elements = observe(launched);
  std::printf("%s started through activate: %zu elements\n", kApp, elements.size());
  EXPECT_TRUE(find(elements, "AXMenuBarItem", "File")) << "the launched application is not observable";
}

}  // namespace
