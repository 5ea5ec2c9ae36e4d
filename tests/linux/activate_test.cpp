// Application management over the private desktop: the launcher starts gnome-calculator from its
// desktop entry, the workspace lists it by its entry, and activation brings it back to the front; an
// application started by `deskhand activate` gets the toolkits' accessibility switches.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/workspace.h"
#include "tests/support/program.h"

extern char** environ;

namespace {

std::optional<platform::RunningApplication> findByName(const std::string& name) {
  for (const auto& app : platform::workspaceRunningApplications())
    if (app.localizedName == name) return app;
  return std::nullopt;
}

template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(LinuxActivate, LaunchesListsAndActivatesAnApplication) {
  ASSERT_FALSE(findByName("Calculator"));
  EXPECT_EQ(platform::taskLaunchAndWait("/usr/bin/open", {"-a", "no such application"}), 1);
  // Any case of the entry's Name finds it.
  ASSERT_EQ(platform::taskLaunchAndWait("/usr/bin/open", {"-a", "calculator"}), 0);
  std::optional<platform::RunningApplication> calculator;
  ASSERT_TRUE(eventually([&] { return (calculator = findByName("Calculator")).has_value(); }));
  EXPECT_EQ(calculator->bundleIdentifier, "org.gnome.Calculator");
  ASSERT_TRUE(
      eventually([&] { return platform::workspaceFrontmostApplicationPid() == calculator->processIdentifier; }));

  // Another application takes the front; activation brings the calculator back.
  pid_t other = 0;
  std::vector<std::string> store{"zenity", "--info", "--text=front"};
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawnp(&other, "zenity", nullptr, nullptr, argv.data(), environ), 0);
  EXPECT_TRUE(eventually([&] { return platform::workspaceFrontmostApplicationPid() == other; }));
  EXPECT_TRUE(
      platform::runningApplicationActivate(calculator->processIdentifier, platform::kApplicationActivateAllWindows));
  EXPECT_TRUE(
      eventually([&] { return platform::workspaceFrontmostApplicationPid() == calculator->processIdentifier; }));
  EXPECT_FALSE(platform::runningApplicationActivate(999999, platform::kApplicationActivateAllWindows));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

constexpr const char* kSwitches[] = {"GTK_MODULES", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"};

// Clears the accessibility switches in this process for a scope (the desktop session sets some), so
// that each case starts deskhand with exactly the ones it names.
struct SwitchesCleared {
  std::map<std::string, std::string> saved;
  SwitchesCleared() {
    for (const char* name : kSwitches) {
      if (const char* value = std::getenv(name)) saved[name] = value;
      unsetenv(name);
    }
  }
  ~SwitchesCleared() {
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
};

// A desktop entry whose program writes its environment to a file: what the launcher gave it.
struct EnvironmentReporter {
  std::filesystem::path dataHome = std::filesystem::path(testing_support::tempDir()) / "data";
  std::filesystem::path report = std::filesystem::path(testing_support::tempDir()) / "reported-environment";

  EnvironmentReporter() {
    const auto program = std::filesystem::path(testing_support::tempDir()) / "report-environment";
    std::ofstream(program) << "#!/bin/sh\nenv >'" << report.string() << ".part' && mv '" << report.string()
                           << ".part' '" << report.string() << "'\n";
    chmod(program.c_str(), 0755);
    std::filesystem::create_directories(dataHome / "applications");
    std::ofstream(dataHome / "applications" / "environment-reporter.desktop")
        << "[Desktop Entry]\nType=Application\nName=Environment Reporter\nExec=" << program.string() << "\n";
  }

  // The switches the entry's program was started with, when `deskhand activate` runs with `given`;
  // nothing when the program did not run.
  std::optional<std::map<std::string, std::string>> launchWith(std::map<std::string, std::string> given) const {
    std::filesystem::remove(report);
    given["XDG_DATA_HOME"] = dataHome.string();
    // The program ends at once, so activate finds no running application to bring forward and answers
    // with an error; what counts here is the environment it was started with.
    testing_support::runProgram("deskhand", {"activate", "Environment Reporter"}, given);
    if (!eventually([&] { return std::filesystem::exists(report); })) return std::nullopt;
    std::map<std::string, std::string> seen;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);)
      for (const char* name : kSwitches)
        if (line.rfind(std::string(name) + "=", 0) == 0) seen[name] = line.substr(std::string(name).size() + 1);
    return seen;
  }
};

TEST(LinuxActivate, LaunchedApplicationsGetTheAccessibilitySwitches) {
  SwitchesCleared cleared;
  EnvironmentReporter reporter;
  struct Case {
    const char* what;
    std::map<std::string, std::string> given;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"none set",
       {},
       {{"GTK_MODULES", "gail:atk-bridge"}, {"QT_ACCESSIBILITY", "1"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}},
      {"empty module list", {{"GTK_MODULES", ""}}, {{"GTK_MODULES", "gail:atk-bridge"}}},
      {"other modules kept in front; a longer name is not ours",
       {{"GTK_MODULES", "gail-extra:canberra-gtk-module"}},
       {{"GTK_MODULES", "gail-extra:canberra-gtk-module:gail:atk-bridge"}}},
      {"both named already, in another order",
       {{"GTK_MODULES", "atk-bridge:canberra-gtk-module:gail"}},
       {{"GTK_MODULES", "atk-bridge:canberra-gtk-module:gail"}}},
      {"one named already", {{"GTK_MODULES", "gail"}}, {{"GTK_MODULES", "gail:atk-bridge"}}},
      {"the user's Qt values stay",
       {{"QT_ACCESSIBILITY", "0"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0"}},
       {{"QT_ACCESSIBILITY", "0"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto seen = reporter.launchWith(c.given);
    ASSERT_TRUE(seen) << "the entry's program did not run";
    for (const auto& [name, value] : c.expected) {
      auto it = seen->find(name);
      ASSERT_NE(it, seen->end()) << name << " is not set";
      EXPECT_EQ(it->second, value) << name;
    }
  }

  // The switches go to the launched application only: a launch from this process leaves its own
  // environment as it was (the calculator hands over to the running instance, or starts).
  ASSERT_EQ(platform::taskLaunchAndWait("/usr/bin/open", {"-a", "calculator"}), 0);
  for (const char* name : kSwitches) EXPECT_EQ(std::getenv(name), nullptr) << name;
}

TEST(LinuxActivate, OtherExecutablesAreSpawnedAndWaitedFor) {
  EXPECT_EQ(platform::taskLaunchAndWait("/bin/sh", {"-c", "exit 7"}), 7);
  EXPECT_EQ(platform::taskLaunchAndWait("/nonexistent/program", {}), std::nullopt);
}

}  // namespace
