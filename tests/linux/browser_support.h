// The browser on the local test page (tests/linux/apps/page.html), as the Wayland desktops' tests start it
// and act on it: the page's Greet button and Name field change the document's title, which the
// compositor's window list tells.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"

namespace browser_test {

// Chromium drawing on Wayland, with accessibility on for its pages and nothing of its own in the way: a
// fresh profile, no first-run pages, and passwords kept in the profile (a desktop with GNOME's keyring
// installed otherwise opens the keyring's prompt over the page).
inline std::vector<std::string> chromiumOnTestPage() {
  return {"chromium",
          "--ozone-platform=wayland",
          "--no-sandbox",
          "--force-renderer-accessibility",
          "--user-data-dir=" + testing_support::tempDir() + "/chromium-profile",
          "--no-first-run",
          "--no-default-browser-check",
          "--password-store=basic",
          "--disable-gpu",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--disable-quic",
          "--window-size=900,700",
          std::string("file://") + VELMORA_SOURCE_DIR + "/tests/linux/apps/page.html"};
}

// How a desktop's test acts: a click on an element's centre, a deskhand command, the window's title now.
struct PageActions {
  std::function<void(const nlohmann::json&)> clickOn;
  std::function<void(const std::vector<std::string>&)> run;
  std::function<std::string()> title;
};

inline bool titleBecomes(const PageActions& act, const std::string& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (act.title().find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The Greet button, pressed by its number, greets; text typed into the Name field after a click on it
// reaches the page exactly (a capital and punctuation included).
inline void expectGreetAndNameActByNumber(const nlohmann::json& greet, const std::optional<nlohmann::json>& name,
                                          const PageActions& act) {
  act.clickOn(greet);
  EXPECT_TRUE(titleBecomes(act, "greeted")) << "title: " << act.title();
  ASSERT_TRUE(name) << "the Name field is not listed";
  act.clickOn(*name);
  act.run({"type", "Abc!"});
  EXPECT_TRUE(titleBecomes(act, "typed Abc!")) << "title: " << act.title();
}

}  // namespace browser_test
