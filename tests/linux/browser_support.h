// The browser on the local test page (tests/linux/apps/page.html), as the Wayland desktops' tests start it
// (observe_apps::expectLocalPageActs acts on the page).
#pragma once

#include <string>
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

}  // namespace browser_test
