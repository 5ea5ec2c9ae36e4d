// The GTK 4 file manager (nautilus): its folder icons and sidebar places carry no action of their own,
// yet they are what a user opens. observe lists them by what they read, and they open by number.
#include "tests/linux/observe_apps_support.h"

namespace {

using namespace observe_apps;

TEST(ObserveFileManager, FolderIconsAndPlacesAreListedAndOpenByNumber) {
  const fs::path home = fs::path(testing_support::tempDir()) / "files";
  fs::create_directories(home / "Folder One");
  fs::create_directories(home / "Second");
  std::ofstream(home / "notes.txt") << "notes\n";
  std::ofstream(home / "Folder One" / "inside.txt") << "inside\n";

  pid_t pid = startApp({"nautilus", "--new-window", home.string()});
  ASSERT_GT(pid, 0);
  Stopper stopper{pid};
  json elements = firstObserve(pid, "nautilus");
  // The folder is listed asynchronously after the window maps.
  if (!find(elements, "", "notes.txt") && observeUntil(pid, [](const json& e) { return titled(e, "", "notes.txt"); }))
    elements = observe(pid);
  for (const auto& e : elements) std::printf("  %s\n", describe(e).c_str());
  // GTK 4 answers hit tests in window coordinates only: the window under each centre decides.
  expectCentresHit(pid, elements, false);

  // Each file is its own element, labelled by its name rather than by the widget's class name.
  for (const char* name : {"Folder One", "Second", "notes.txt"})
    EXPECT_TRUE(find(elements, "AXTableCell", name)) << name;
  // Sidebar places read as their visible labels, not their tooltips.
  auto trash = find(elements, "AXListItem", "Trash");
  EXPECT_TRUE(trash);
  EXPECT_TRUE(find(elements, "AXListItem", "Other Locations"));

  auto folder = find(elements, "AXTableCell", "Folder One");
  ASSERT_TRUE(folder);
  auto [x, y] = centre(*folder);
  run({"double-click", std::to_string(x), std::to_string(y)});
  EXPECT_TRUE(eventually([&] { return titleOf(pid).value_or("") == "Folder One"; }, 50))
      << "the folder did not open; window title: " << titleOf(pid).value_or("");
  EXPECT_TRUE(observeUntil(pid, [](const json& e) { return titled(e, "AXTableCell", "inside.txt"); }))
      << "the opened folder's file is not listed";

  ASSERT_TRUE(trash);
  clickOn(*trash);
  EXPECT_TRUE(eventually([&] { return titleOf(pid).value_or("") == "Trash"; }, 50))
      << "the Trash place did not open; window title: " << titleOf(pid).value_or("");
}

}  // namespace
