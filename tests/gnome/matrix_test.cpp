// The real-app matrix on the headless GNOME desktop, beyond GTK: Qt 5 (featherpad, which draws its own
// title bar and borders inside the window GNOME lists), a browser (Chromium on Wayland, on a local page)
// and LibreOffice Writer (VCL inside GTK 3 windows). For each: the first observe after the window maps
// lists elements that lie on the app's window, and acting on one by its number makes the app react.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/gnome/gnome_support.h"
#include "tests/linux/browser_support.h"
#include "tests/linux/observe_apps_support.h"
#include "tests/linux/office_support.h"
#include "tests/support/program.h"

namespace {

using gnome_test::App;
using gnome_test::startApp;
using nlohmann::json;
using namespace observe_apps;

// The elements listed (the text areas only, with what each holds), for a failure's message.
std::string describeListed(const json& elements, bool textAreasOnly = false) {
  std::string out;
  for (const auto& e : elements)
    if (!textAreasOnly || e["role"] == "AXTextArea") out += describe(e) + " " + e["state"].get<std::string>() + "\n";
  return out;
}

// Writer on a profile of the test's own, as GNOME's user gets it (the GTK 3 plug-in). LibreOffice starts
// twice on a fresh profile, which takes long on a loaded machine.
bool startWriter(App& app) {
  return startApp(app,
                  {"libreoffice", "-env:UserInstallation=" + observe_apps::officeProfileUrl(), "--writer",
                   "--norestore", "--nologo"},
                  600);
}

std::string titleOf(pid_t pid) {
  auto w = gnome_test::windowOf(pid);
  return w ? w->title : "";
}

TEST(GnomeMatrix, Qt5TextAreaTakesTypedTextByNumber) {
  App app;
  ASSERT_TRUE(startApp(app, {"featherpad"}));
  json elements = firstObserve(app.window.pid, "featherpad");
  ASSERT_FALSE(elements.empty());
  gnome_test::expectOnTheApp(app.pid, elements);
  // A check box 23 points high, in the search bar at the window's foot: counted from the frame's corner,
  // without Qt's title bar, its centre would miss it.
  auto matchCase = find(elements, "AXCheckBox", "Match Case");
  ASSERT_TRUE(matchCase) << "the search bar's check box is not listed";
  ASSERT_NE(matchCase->at("state").get<std::string>().find("unselected"), std::string::npos);
  clickOn(*matchCase);
  EXPECT_TRUE(observeUntil(app.window.pid, [](const json& e) {
    return titled(e, "AXCheckBox", "Match Case") &&
           e["state"].get<std::string>().find("unselected") == std::string::npos;
  })) << "Match Case is not checked";
  auto area = find(elements, "AXTextArea", "");
  ASSERT_TRUE(area) << "the text area is not listed";
  clickOn(*area);
  run({"type", "Hello from Qt 5, by number!"});
  EXPECT_TRUE(observeUntil(app.window.pid, [](const json& e) {
    return e["role"] == "AXTextArea" &&
           e["state"].get<std::string>().find("value=\"Hello from Qt 5, by number!\"") != std::string::npos;
  })) << "the text area does not hold the typed text";
}

TEST(GnomeMatrix, BrowserPageButtonAndFieldActByNumber) {
  App app;
  ASSERT_TRUE(startApp(app, browser_test::chromiumOnTestPage()));
  // The page's tree comes after the window; the first observe already holds the browser's own controls.
  json elements = firstObserve(app.window.pid, "chromium");
  EXPECT_FALSE(elements.empty());
  ASSERT_TRUE(observeUntil(
      app.window.pid, [](const json& e) { return titled(e, "AXButton", "Greet"); }, 60));
  elements = observe(app.window.pid);
  std::printf("chromium with its page: %zu elements\n", elements.size());
  gnome_test::expectOnTheApp(app.pid, elements);
  expectLocalPageActs(elements, [&] { return titleOf(app.pid); });
}

// Writer's window on GNOME is the GTK 3 plug-in's; VCL counts its elements from below GTK's menu bar. Its
// document is too large to list; its paragraphs are what takes text.
TEST(GnomeMatrix, WriterDocumentTakesTypedTextByNumber) {
  App app;
  ASSERT_TRUE(startWriter(app));
  json elements = firstObserve(app.window.pid, "LibreOffice Writer");
  ASSERT_FALSE(elements.empty());
  for (const char* control : {"File", "Help", "Save", "Bold", "Center", "Default Paragraph Style"})
    EXPECT_TRUE(find(elements, "", control)) << control;
  gnome_test::expectOnTheApp(app.pid, elements);
  auto paragraph = find(elements, "AXTextArea", "");
  ASSERT_TRUE(paragraph) << "the document's paragraph is not listed";
  // The style box takes the focus first: text then reaches the document only if the click lands in it.
  auto style = find(elements, "AXTextField", "Default Paragraph Style");
  ASSERT_TRUE(style);
  clickOn(*style);
  clickOn(*paragraph);
  const std::string text = "Typed into Writer, by number!";
  run({"type", text});
  EXPECT_TRUE(observeUntil(app.window.pid, [&](const json& e) {
    return e["role"] == "AXTextArea" &&
           e["state"].get<std::string>().find("value=" + json(text).dump()) != std::string::npos;
  })) << "the document does not hold the typed text";
}

// A VCL dialog on GNOME draws a shadow, which the compositor's frame leaves out: its extents count from the
// corner of the whole surface. Find and Replace's fields and buttons act by number, and replace the text.
TEST(GnomeMatrix, WriterFindAndReplaceDialogActsByNumber) {
  App app;
  ASSERT_TRUE(startWriter(app));
  // GNOME gives a window started while another app had the focus none of its own: the click does.
  auto paragraph = observeUntil(app.window.pid, [](const json& e) { return e["role"] == "AXTextArea"; });
  ASSERT_TRUE(paragraph) << "the document's paragraph is not listed";
  clickOn(*paragraph);
  run({"type", "alpha beta alpha"});
  run({"key", "ctrl+h"});
  std::optional<gnome_test::ToplevelWindow> dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = gnome_test::shownWindowTitled("Find and Replace")).has_value(); }));
  std::printf("the dialog: frame %.0fx%.0f, surface %.0fx%.0f\n", dialog->content.size.width,
              dialog->content.size.height, dialog->buffer->size.width, dialog->buffer->size.height);
  auto opened = observeUntil(app.window.pid, [](const json& e) { return titled(e, "AXCheckBox", "Match case"); });
  ASSERT_TRUE(opened);
  json elements = observe(app.window.pid);
  gnome_test::expectOnTheApp(app.pid, elements);
  // The two fields have no names of their own (their labels are separate), unlike the writer's own boxes
  // below the dialog: the dialog's, top first.
  auto inDialog = [&](const json& e) {
    auto [x, y] = centre(e);
    return gnome_test::inside(dialog->content, x, y);
  };
  std::vector<json> fields;
  for (const auto& e : elements)
    if (e["role"] == "AXTextField" && e["title"] == "" && inDialog(e)) fields.push_back(e);
  ASSERT_EQ(fields.size(), 2u) << "the dialog's Find and Replace fields";
  clickOn(fields[0]);
  run({"type", "alpha"});
  clickOn(fields[1]);
  run({"type", "gamma"});
  // Replace All is listed once it is enabled, which needs a search text.
  auto replaceAll = observeUntil(app.window.pid, [](const json& e) { return titled(e, "AXButton", "Replace All"); });
  ASSERT_TRUE(replaceAll);
  clickOn(*replaceAll);
  // The dialog covers the paragraph, whose centre is near Replace All's (observe keeps the smaller of two
  // such elements): the dialog goes first, by its Close button.
  // Where the dialog is now: a report of the replacements may have grown it, and GNOME re-centred it.
  auto close = observeUntil(app.window.pid, [&](const json& e) {
    if (e["role"] != "AXButton" || e["title"] != "Close") return false;
    auto now = gnome_test::shownWindowTitled("Find and Replace");
    auto [x, y] = centre(e);
    return now && gnome_test::inside(now->content, x, y);
  });
  ASSERT_TRUE(close) << "the dialog's Close button is not listed in\n" << describeListed(observe(app.window.pid));
  clickOn(*close);
  EXPECT_TRUE(eventually([] { return !gnome_test::shownWindowTitled("Find and Replace"); }))
      << "the dialog is still open";
  EXPECT_TRUE(observeUntil(app.window.pid,
                           [](const json& e) {
                             return e["role"] == "AXTextArea" &&
                                    e["state"].get<std::string>().find("gamma beta gamma") != std::string::npos;
                           }))
      << "the document's text is not replaced:\n"
      << describeListed(observe(app.window.pid), true);
}

}  // namespace
