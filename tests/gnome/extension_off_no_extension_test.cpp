// The GNOME desktop with our Shell extension installed but not enabled (scripts/desktop-session
// --gnome-no-extension): every command that would need it fails and says on standard error how to enable
// it; none answers positions, a picture or a success it cannot stand behind, and activate starts no copy
// of an application it cannot see.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/program.h"

namespace {

using testing_support::runProgram;

const char* const kSaid =
    "the velmora desktop extension for GNOME Shell is not enabled: run `gnome-extensions "
    "enable velmora-desktop@velmora.org`";

// A process of that name in this desktop session (one on its session bus): other sessions, run beside this
// one as the same user, start their own apps.
bool processRunning(const std::string& name) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string ours = std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus ? bus : "");
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0'))
      if (variable == ours) return true;
  }
  return false;
}

TEST(GnomeWithoutExtension, ObserveIsRefusedWithTheWayToEnableIt) {
  const auto result = runProgram("deskhand", {"observe"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Accessibility permission not granted"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(kSaid), std::string::npos) << result.err;
}

TEST(GnomeWithoutExtension, ClickIsRefusedWithTheWayToEnableIt) {
  const auto result = runProgram("deskhand", {"click", "100", "100"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(kSaid), std::string::npos) << result.err;
}

TEST(GnomeWithoutExtension, ScreenshotFailsWithTheWayToEnableIt) {
  const std::string path = testing_support::tempDir() + "/refused.png";
  const auto result = runProgram("deskhand", {"screenshot", path});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Failed to capture screenshot"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(kSaid), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(GnomeWithoutExtension, ReadClipboardSaysWhy) {
  const auto result = runProgram("deskhand", {"read-clipboard"});
  EXPECT_NE(result.err.find(kSaid), std::string::npos) << result.err;
}

TEST(GnomeWithoutExtension, ActivateStartsNoCopyAndSaysWhy) {
  ASSERT_FALSE(processRunning("gnome-calculato"));
  const auto result = runProgram("deskhand", {"activate", "Calculator"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(kSaid), std::string::npos) << result.err;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(processRunning("gnome-calculato")) << "activate started the calculator it could not see";
}

}  // namespace
