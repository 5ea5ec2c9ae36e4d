// observe on LibreOffice over its GTK 3 plugin (VCL inside GTK windows, as a user of GNOME or Xfce gets
// it): VCL counts its elements' screen positions from the top of the X window, above GTK's native menu
// bar, so the backend corrects them (platform/linux/hosted_frames.h), and VCL's own hidden menu bar, 0
// points high, must not be listed. LibreOffice's hit test agrees with its wrong extents, so it proves
// nothing for VCL's elements: the GTK ones (menu titles) are checked with it, VCL's by acting on them:
// Writer's "Bold" and Calc's Name Box and "Currency" pressed by number, each document then saved through
// the application's own dialog and read back.
#include <unistd.h>

#include "tests/linux/observe_apps_support.h"
#include "tests/linux/office_support.h"

namespace {

using namespace observe_apps;

// The process that shows LibreOffice's window: soffice starts oosplash, which starts soffice.bin (and
// starts it again on a fresh profile); all of them stay in the group of the process started here.
pid_t windowProcessOf(pid_t group) {
  for (const XClient& c : stackedClients())
    if (c.width > 1 && getpgid(static_cast<pid_t>(c.pid)) == group) return static_cast<pid_t>(c.pid);
  return 0;
}

struct Office {
  pid_t group = -1;  // what the test started (and stops)
  pid_t pid = 0;     // soffice.bin, whose window observe reads
};

Office startOffice(const std::string& module) {
  Office office;
  office.group = spawn({"soffice", "-env:UserInstallation=" + officeProfileUrl(), module, "--norestore", "--nologo"},
                       {"SAL_USE_VCLPLUGIN=gtk3"});
  if (office.group > 0) eventually([&] { return (office.pid = windowProcessOf(office.group)) != 0; }, 600);
  return office;
}

// Each menu title once: the hidden VCL copy of the menu bar is not listed.
void expectMenuTitlesOnce(const json& elements, const std::vector<std::string>& titles) {
  for (const std::string& title : titles) {
    int count = 0;
    for (const auto& e : elements) count += e["role"] == "AXMenuBarItem" && e["title"] == title;
    EXPECT_EQ(count, 1) << "menu " << title;
  }
}

// Nothing but the menu bar's own items (and the document's close button at its end) lies on the menu
// bar: the fault was VCL's first toolbar row answered there.
void expectMenuBarRowFree(const json& elements) {
  auto file = find(elements, "AXMenuBarItem", "File");
  ASSERT_TRUE(file);
  const double top = file->at("y").get<double>(), bottom = top + file->at("height").get<double>();
  for (const auto& e : elements) {
    if (e["role"] == "AXMenuBarItem" || e["title"] == "Close Document") continue;
    const double y = e["y"].get<double>(), h = e["height"].get<double>();
    EXPECT_FALSE(y < bottom - 1 && y + h > top + 1) << "on the menu bar: " << describe(e);
  }
}

json menuTitles(const json& elements) {
  json out = json::array();
  for (const auto& e : elements)
    if (e["role"] == "AXMenuBarItem") out.push_back(e);
  return out;
}

TEST(ObserveOffice, WriterToolbarsWhereTheyAreDrawnAndBoldByNumberIsSaved) {
  const fs::path target = fs::path(testing_support::tempDir()) / "bold-by-number.fodt";
  Office office = startOffice("--writer");
  Stopper stopper{office.group};
  ASSERT_GT(office.pid, 0) << "no LibreOffice window";
  json elements = firstObserve(office.pid, "LibreOffice Writer");
  for (const auto& e : elements) std::printf("  %s\n", describe(e).c_str());
  for (const char* control : {"New", "Save", "Print", "Bold", "Italic", "Underline", "Center"})
    EXPECT_TRUE(find(elements, "", control)) << control;
  expectMenuTitlesOnce(
      elements, {"File", "Edit", "View", "Insert", "Format", "Styles", "Table", "Form", "Tools", "Window", "Help"});
  expectMenuBarRowFree(elements);
  // Every centre on LibreOffice's window; the native menu's titles also by the toolkit's hit test (VCL's
  // hit test is as wrong as its extents: "Bold" below proves VCL's positions by acting).
  expectCentresHit(office.pid, elements, false);
  expectCentresHit(office.pid, menuTitles(elements), true);

  expectBoldByNumberSaved(office.pid, elements, target);
}

TEST(ObserveOffice, CalcCellAndCurrencyButtonActByNumber) {
  Office office = startOffice("--calc");
  Stopper stopper{office.group};
  ASSERT_GT(office.pid, 0) << "no LibreOffice window";
  json elements = firstObserve(office.pid, "LibreOffice Calc");
  for (const auto& e : elements) std::printf("  %s\n", describe(e).c_str());
  expectMenuTitlesOnce(
      elements, {"File", "Edit", "View", "Insert", "Format", "Styles", "Sheet", "Data", "Tools", "Window", "Help"});
  expectMenuBarRowFree(elements);
  expectCentresHit(office.pid, elements, false);
  expectCentresHit(office.pid, menuTitles(elements), true);

  // The number typed into A1 (the cell selected at start); the Name Box (a GTK widget in VCL's formula
  // bar) selects A1 again; "Currency" (VCL's formatting bar) formats it. Calc's cells are not listed.
  const fs::path target = fs::path(testing_support::tempDir()) / "currency-by-number.fods";
  run({"type", "1234.5\n"});
  auto nameBox = find(elements, "AXTextField", "A1");
  auto currency = find(elements, "AXButton", "Currency");
  ASSERT_TRUE(nameBox);
  ASSERT_TRUE(currency);
  clickOn(*nameBox);
  run({"key", "ctrl+a"});
  run({"type", "A1\n"});
  clickOn(*currency);
  run({"key", "ctrl+shift+s"});
  saveThroughDialog(
      office.pid,
      [](const json& e) {
        return e["role"] == "AXTextField" && e["state"].get<std::string>().rfind("focused", 0) == 0;
      },
      target, "office:value=\"1234.5\"");
  EXPECT_TRUE(eventually([&] { return fileHolds(target, "office:value-type=\"currency\""); }, 50))
      << "A1 is not formatted as currency";
}

}  // namespace
