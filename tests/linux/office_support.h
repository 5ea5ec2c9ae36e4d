// What the LibreOffice tests share on every desktop: a profile of their own, and Writer's text made bold
// by pressing "Bold" by number, then saved through the application's dialog and read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/linux/observe_apps_support.h"
#include "tests/support/program.h"

namespace observe_apps {

// A profile of our own: no tip of the day, no first-start infobar, documents saved as flat XML (the
// format the test reads) without the alien-format question.
inline std::string officeProfileUrl() {
  const fs::path dir = fs::path(testing_support::tempDir()) / "office-profile";
  fs::create_directories(dir / "user");
  std::ofstream xcu(dir / "user" / "registrymodifications.xcu");
  auto item = [&](const std::string& path, const std::string& prop, const std::string& value) {
    xcu << "<item oor:path=\"" << path << "\"><prop oor:name=\"" << prop << "\" oor:op=\"fuse\"><value>" << value
        << "</value></prop></item>\n";
  };
  xcu << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
  item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
  item("/org.openoffice.Setup/Product", "ooSetupLastVersion", "7.4");
  item("/org.openoffice.Office.Common/Save/Document", "WarnAlienFormat", "false");
  const std::string factories = "/org.openoffice.Setup/Office/Factories/org.openoffice.Setup:Factory";
  item(factories + "['com.sun.star.text.TextDocument']", "ooSetupFactoryDefaultFilter", "OpenDocument Text Flat XML");
  item(factories + "['com.sun.star.sheet.SpreadsheetDocument']", "ooSetupFactoryDefaultFilter",
       "OpenDocument Spreadsheet Flat XML");
  xcu << "</oor:items>\n";
  return "file://" + dir.string();
}

inline bool automaticStylesHold(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  const std::string xml = s.str();
  const auto start = xml.find("<office:automatic-styles>");
  const auto end = xml.find("</office:automatic-styles>");
  return start != std::string::npos && end != std::string::npos &&
         xml.substr(start, end - start).find(text) != std::string::npos;
}

// In a new Writer document whose window observe listed: text typed into the document, selected and made
// bold by a click at "Bold"'s centre, then saved through the dialog, holds the text in a bold style.
inline void expectBoldByNumberSaved(pid_t pid, const json& elements, const fs::path& target) {
  auto bold = find(elements, "AXCheckBox", "Bold");
  ASSERT_TRUE(bold);
  // Autocorrection capitalises the sentence's first word; the rest is as typed.
  run({"type", "Saved bold by number"});
  run({"key", "ctrl+a"});
  clickOn(*bold);
  EXPECT_TRUE(observeUntil(pid, [](const json& e) {
    return titled(e, "AXCheckBox", "Bold") && e["state"].get<std::string>().rfind("selected", 0) == 0;
  })) << "Bold is not pressed";
  run({"key", "ctrl+shift+s"});
  saveThroughDialog(
      pid,
      [](const json& e) {
        return e["role"] == "AXTextField" && e["state"].get<std::string>().rfind("focused", 0) == 0;
      },
      target, "bold by number");
  // The text's style in the saved document: an automatic style (those the content uses; the named styles,
  // bold headings among them, are saved too) with a bold weight.
  EXPECT_TRUE(eventually([&] { return automaticStylesHold(target, "fo:font-weight=\"bold\""); }, 50))
      << "the saved text is not bold";
}

}  // namespace observe_apps
