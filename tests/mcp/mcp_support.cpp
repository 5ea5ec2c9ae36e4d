#include "tests/mcp/mcp_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mcp_support {

std::vector<json> parseLines(const std::string& out) {
  std::vector<json> messages;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    json message = json::parse(line, nullptr, false);
    EXPECT_FALSE(message.is_discarded()) << "not a JSON line on standard output: " << line.substr(0, 200);
    if (!message.is_discarded()) messages.push_back(std::move(message));
  }
  return messages;
}

std::optional<json> replyTo(const std::vector<json>& messages, const json& id) {
  for (const json& message : messages) {
    if (message.is_array()) {
      if (auto found = replyTo(message.get<std::vector<json>>(), id)) return found;
    } else if (message.is_object() && message.contains("id") && message["id"] == id) {
      return message;
    }
  }
  return std::nullopt;
}

std::string resultText(const json& reply) {
  if (!reply.contains("result")) return "";
  for (const json& content : reply["result"]["content"])
    if (content["type"] == "text") return content["text"];
  return "";
}

Exchange converse(const std::vector<json>& lines, const std::optional<json>& world,
                  const std::vector<std::string>& flags, const std::string& input) {
  std::string text;
  for (const json& line : lines) text += line.dump() + "\n";
  text += input;
  Exchange exchange;
  testing_support::SimRun run = testing_support::runSim("deskhand-mcp", flags, world, text);
  exchange.result = run.result;
  exchange.journal = run.journal;
  exchange.messages = parseLines(run.result.out);
  return exchange;
}

LiveServer::LiveServer(const std::string& path, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!env.count(entry.substr(0, entry.find('=')))) envStore.push_back(entry);
  }
  for (const auto& [name, value] : env) envStore.push_back(name + "=" + value);
  std::vector<std::string> argvStore{path};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int inPipe[2], outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  in = inPipe[1];
  out = outPipe[0];
  signal(SIGPIPE, SIG_IGN);
}

LiveServer::~LiveServer() {
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

void LiveServer::send(const json& message) {
  std::string line = message.dump() + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t put = write(in, line.data() + written, line.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    written += static_cast<std::size_t>(put);
  }
}

std::optional<json> LiveServer::next() {
  while (true) {
    std::size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      json message = json::parse(line, nullptr, false);
      EXPECT_FALSE(message.is_discarded()) << "not a JSON line on standard output: " << line.substr(0, 200);
      return message;
    }
    pollfd fd{out, POLLIN, 0};
    if (poll(&fd, 1, 60'000) <= 0) return std::nullopt;
    char buffer[65536];
    ssize_t got = read(out, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

int LiveServer::finish() {
  close(in);
  in = -1;
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The state follows the command name, which is in parentheses.
  std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

HttpServerProcess::HttpServerProcess(const std::string& path, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
  static int counter = 0;
  log = testing_support::tempDir() + "/http-server-" + std::to_string(++counter) + ".log";
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& [name, value] : env) envStore.push_back(name + "=" + value);
  std::vector<std::string> argvStore{path, "--http", "127.0.0.1:0"};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < 600 && pid > 0 && port == 0; ++i) {
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line))
      if (auto at = line.find("listening on http://127.0.0.1:"); at != std::string::npos)
        port = std::stoi(line.substr(at + 30));
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

HttpServerProcess::~HttpServerProcess() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

StandIn hangingStandIn(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing_support::tempDir()) / name;
  fs::create_directories(dir);
  StandIn standIn{(dir / "deskhand-mcp-sim").string(), (dir / "helpers").string()};
  fs::copy_file(testing_support::programPath("deskhand-mcp-sim"), standIn.server);
  const fs::path script = dir / "deskhand-sim";
  std::ofstream(script) << "#!/bin/sh\n"
                           "sleep 600 &\n"
                           "echo $! >> '"
                        << standIn.pidList << "'\nwait\n";
  fs::permissions(script, fs::perms::owner_all);
  return standIn;
}

std::vector<pid_t> helpers(const StandIn& standIn) {
  std::vector<pid_t> pids;
  std::ifstream list(standIn.pidList);
  for (pid_t pid; list >> pid;) pids.push_back(pid);
  return pids;
}

// The stand-in has started its helper: the call is running, not queued.
bool waitForHelpers(const StandIn& standIn, std::size_t count) {
  for (int i = 0; i < 600; ++i) {
    if (helpers(standIn).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool allGone(const std::vector<pid_t>& pids) {
  // SIGKILL has been sent by the time the server answers; the kernel may take a moment to finish the job.
  for (int i = 0; i < 200; ++i) {
    bool gone = true;
    for (pid_t pid : pids) gone = gone && processGone(pid);
    if (gone) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace mcp_support
