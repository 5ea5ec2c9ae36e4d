// deskhand's command words. Each word is one row of the command table (dispatcher.cpp): its handler,
// whether it needs the accessibility permission, and its usage text. A handler gets the arguments after
// the command word and the row's full usage line, prints its answer (or ends the process through
// exitWithError) and returns normally after a success. Adding a command: a handler in a file of its own
// (or of its small family) in this folder, and one row in the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace deskhand {

using Arguments = std::vector<std::string>;

// The program name the usage texts show. It is not the installed program's name: the usage texts are
// error answers, and clients compare answers byte for byte, so they keep the name they were first given.
inline constexpr std::string_view kUsageProgramName = "velmora-helper";

using CommandHandler = void (*)(const Arguments& args, const std::string& usage);

struct Command {
  std::string_view word;
  CommandHandler run;
  bool needsAccessibility;  // reads or drives other applications
  std::string_view usage;   // what follows the word in the usage line
};

void runObserve(const Arguments& args, const std::string& usage);
void runClick(const Arguments& args, const std::string& usage);
void runDoubleClick(const Arguments& args, const std::string& usage);
void runRightClick(const Arguments& args, const std::string& usage);
void runMiddleClick(const Arguments& args, const std::string& usage);
void runTripleClick(const Arguments& args, const std::string& usage);
void runMove(const Arguments& args, const std::string& usage);
void runCursorPosition(const Arguments& args, const std::string& usage);
void runMouseDown(const Arguments& args, const std::string& usage);
void runMouseUp(const Arguments& args, const std::string& usage);
void runHoldKey(const Arguments& args, const std::string& usage);
void runType(const Arguments& args, const std::string& usage);
void runKey(const Arguments& args, const std::string& usage);
void runScroll(const Arguments& args, const std::string& usage);
void runDrag(const Arguments& args, const std::string& usage);
void runScreenshot(const Arguments& args, const std::string& usage);
void runScreenshotGrid(const Arguments& args, const std::string& usage);
void runActivate(const Arguments& args, const std::string& usage);
void runReadClipboard(const Arguments& args, const std::string& usage);
void runWaitStill(const Arguments& args, const std::string& usage);

}  // namespace deskhand
