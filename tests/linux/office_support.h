// What the LibreOffice tests share, on X11 and on GNOME: a profile of the test's own.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program.h"

namespace office_test {

// A profile of our own: no tip of the day, no first-start infobar, documents saved as flat XML (the
// format the tests read) without the alien-format question.
inline std::string profileUrl() {
  const std::filesystem::path dir = std::filesystem::path(testing_support::tempDir()) / "office-profile";
  std::filesystem::create_directories(dir / "user");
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

}  // namespace office_test
